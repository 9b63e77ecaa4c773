#pragma once

// The rows of the conformance images' MANIFEST.tsv for one format, shared by the BMP, PNG, JPEG
// and TIFF decoder tests.

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace decodermanifest {

struct Row {
    std::string file;
    int width = 0;
    int height = 0;
    int bits = 0;             // bits per pixel of the file
    std::string expectedPpm;  // the first of the expected files: the 8-bit RGB picture
    int tolerance = 0;        // 0: exact; N: "approximate ±N"
};

inline std::vector<Row> RowsOfFormat(const std::string& format)
{
    std::vector<Row> rows;
    std::ifstream manifest(testsupport::DecoderFixture("MANIFEST.tsv"));
    std::string line;
    std::getline(manifest, line);  // column names
    while (std::getline(manifest, line)) {
        std::vector<std::string> columns;
        std::stringstream fields(line);
        std::string field;
        while (std::getline(fields, field, '\t'))
            columns.push_back(field);
        if (columns.size() < 8 || columns[1] != format)
            continue;
        Row row;
        row.file = columns[0];
        row.width = std::stoi(columns[3]);
        row.height = std::stoi(columns[4]);
        row.bits = std::stoi(columns[5]);
        row.expectedPpm = columns[6].substr(0, columns[6].find(';'));
        const std::string& exactness = columns[7];
        if (exactness != "exact")
            row.tolerance = std::stoi(exactness.substr(exactness.find_last_not_of("0123456789") + 1));
        rows.push_back(row);
    }
    return rows;
}

}  // namespace decodermanifest
