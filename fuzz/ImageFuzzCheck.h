// Reads an arbitrary disk image, as another program or a damaged disk may leave it, the way
// `tembris image list` and `image export` do, into a private temporary directory. Shared by the
// write-back fuzz target and the corpus test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Empty when the image was listed and exported without writing outside the export directory and
// reads back the same after it is written again; otherwise what went wrong.
std::string CheckImageExport(const uint8_t* data, size_t size);
