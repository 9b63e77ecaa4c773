#pragma once

#include <cstdint>

#include <QString>

// A file size as the window writes it everywhere (title, size line, options): K = 1024, the units
// the CLI's --max-size reads, so a size seen here can be typed there as it stands.
QString DataSizeText(std::uint64_t bytes);
