#include <algorithm>

#include "platform/machine.h"

namespace grivelholm::platform {

void VideoBuffer::ScrollUp(std::uint8_t attribute) {
  // Row 1 leaves the ring and comes back as the new row 25.
  top_ = top_ + 1 == rows ? 0 : top_ + 1;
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
