// Reads an arbitrary disk image, as another program or a damaged disk may leave it, the way
// `tembris image list`, `image export` and `serve --image` open it. Shared by the image fuzz
// target and the corpus test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Empty when the image was refused with a message, or opened, listed and exported into its
// directory alone, and reads back the same after it is written again; and when nothing of
// this changed the image file. Otherwise what went wrong.
std::string CheckImageExport(const uint8_t* data, size_t size);
