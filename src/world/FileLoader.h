#pragma once

#include <fstream>
#include <string>
#include <vector>

// Text files read line by line: only a line feed ends a line (a carriage return stays).
// A file that cannot be opened ends the process with status 1.

std::string resourcePath(std::string name);  // always empty
void openFile(std::string path, std::ifstream& stream);
// All lines joined with nothing between them: numbers at line ends fuse.
std::string fileStringContents(std::string path);
// The line with zero-based index n (a negative n reads the first); empty if absent.
std::string fileOneLine(std::string path, int n);
std::vector<std::string> fileVectorStringContents(std::string path);
