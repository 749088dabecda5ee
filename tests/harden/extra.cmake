# The fuzz targets' bodies, replayed on every committed input (the seed corpus and the
# inputs of past findings) with their own checks, in every build type.
target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/fuzz/level.cpp
    ${PROJECT_SOURCE_DIR}/fuzz/datagrams.cpp ${PROJECT_SOURCE_DIR}/fuzz/journal.cpp)
target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/fuzz)
target_compile_definitions(${target} PRIVATE CUBEARENA_FUZZ_REPLAY
    CUBEARENA_FUZZ_DIR="${PROJECT_SOURCE_DIR}/fuzz")
