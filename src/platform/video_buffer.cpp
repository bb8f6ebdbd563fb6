#include <algorithm>
#include <array>
#include <cstring>
#include <type_traits>

#include "platform/machine.h"

namespace grivelholm::platform {

namespace {

// A row of blanks in `attribute`. Built as 16-bit words, which compilers fill with wide stores;
// a two-byte struct is filled much more slowly, and art scrolls once for every line past the
// 25th.
std::array<std::uint16_t, SCREEN_COLUMNS> BlankRow(std::uint8_t attribute) {
  static_assert(sizeof(Cell) == sizeof(std::uint16_t), "a cell is two bytes");
  const Cell blank{' ', attribute};
  std::uint16_t word = 0;
  std::memcpy(&word, &blank, sizeof word);
  std::array<std::uint16_t, SCREEN_COLUMNS> row;
  row.fill(word);
  return row;
}

}  // namespace

void* VideoBuffer::Bytes(int index) {
  static_assert(std::is_trivially_copyable_v<Cell>, "cells are copied as bytes");
  return &cells_[static_cast<std::size_t>(index)];
}

bool VideoBuffer::SameScreen(const VideoBuffer& other) const {
  if (brightBackgrounds_ != other.brightBackgrounds_) return false;
  for (int row = 1; row <= rows; ++row) {
    if (std::memcmp(&At(row, 1), &other.At(row, 1), sizeof(Cell) * columns) != 0) return false;
  }
  return true;
}

void VideoBuffer::ShowScreenOf(const VideoBuffer& other) {
  cells_ = other.cells_;
  top_ = other.top_;
  brightBackgrounds_ = other.brightBackgrounds_;
  Touch();
}

void VideoBuffer::ScrollUp(std::uint8_t attribute) {
  // Row 1 leaves the ring and comes back as the new row 25.
  top_ = top_ + 1 == rows ? 0 : top_ + 1;
  FillRow(rows, 1, attribute);
}

void VideoBuffer::Fill(std::uint8_t attribute) {
  const auto blank = BlankRow(attribute);
  for (int row = 0; row < rows; ++row) {
    std::memcpy(Bytes(row * columns), blank.data(), sizeof blank);
  }
  ++wholeFills_;
  Touch();
}

void VideoBuffer::FillRow(int row, int fromColumn, std::uint8_t attribute) {
  const auto blank = BlankRow(attribute);
  std::memcpy(Bytes(Index(row, fromColumn)), blank.data(),
              sizeof(Cell) * static_cast<std::size_t>(columns - fromColumn + 1));
  Touch();
}

}  // namespace grivelholm::platform
