#include <algorithm>

#include "platform/machine.h"

namespace grivelholm::platform {

void VideoBuffer::ScrollUp(std::uint8_t attribute) {
  // Art taller than the screen scrolls once per row, so this is one move of 24 rows.
  std::copy(cells_.begin() + columns, cells_.end(), cells_.begin());
  FillRow(rows, 1, attribute);
}

void VideoBuffer::Fill(std::uint8_t attribute) {
  for (Cell& cell : cells_) cell = Cell{' ', attribute};
  ++wholeFills_;
  Touch();
}

void VideoBuffer::FillRow(int row, int fromColumn, std::uint8_t attribute) {
  std::fill(cells_.begin() + Index(row, fromColumn), cells_.begin() + Index(row, columns) + 1,
            Cell{' ', attribute});
  Touch();
}

}  // namespace grivelholm::platform
