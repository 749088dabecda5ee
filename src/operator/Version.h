#pragma once

// The project's version, as --version prints it.
const char* projectVersion();
