#include "platform/machine.h"

namespace grivelholm::platform {

void VideoBuffer::ScrollUp(std::uint8_t attribute) {
  for (int row = 1; row < rows; ++row) {
    for (int column = 1; column <= columns; ++column) At(row, column) = At(row + 1, column);
  }
  FillRow(rows, 1, attribute);
}

void VideoBuffer::Fill(std::uint8_t attribute) {
  for (Cell& cell : cells_) cell = Cell{' ', attribute};
  ++wholeFills_;
  Touch();
}

void VideoBuffer::FillRow(int row, int fromColumn, std::uint8_t attribute) {
  for (int column = fromColumn; column <= columns; ++column) At(row, column) = Cell{' ', attribute};
  Touch();
}

}  // namespace grivelholm::platform
