#pragma once

#include <span>
#include <string_view>

// The live view's page: the files of web/, built into the program (the build generates
// their definition from the folder, so editing the page needs no other step).
struct PageFile {
    std::string_view path;  // as requested: "/", "/view.js", ...
    std::string_view type;  // its Content-Type
    std::string_view body;
};

std::span<const PageFile> pageFiles();
