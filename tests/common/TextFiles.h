#pragma once
// Reading back the text files the library writes (trajectories, reports) in tests.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace text_files {

inline std::vector<std::string> readLines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The numbers of a whitespace-separated row, up to the first text that is not one.
inline std::vector<double> columns(const std::string& line) {
    std::istringstream in(line);
    std::vector<double> v;
    for (double d; in >> d;) v.push_back(d);
    return v;
}

inline std::string tempPath(const char* name) { return testing::TempDir() + name; }

}  // namespace text_files
