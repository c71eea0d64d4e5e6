// Grey float grids (row-major, one value per pixel): reading between pixels.
#pragma once

#include <cstdint>
#include <span>

namespace imaging {

// The grid read at (x, y), pixel centres at integer coordinates, by bilinear interpolation of
// the four pixels around the point; a pixel off the grid counts as `outside`. At integer
// coordinates it is that pixel's value.
float sample_bilinear(std::span<const float> grid, int64_t width, int64_t height, float x, float y, float outside);

}  // namespace imaging
