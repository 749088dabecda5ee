# The layering test reads the library's own archive with nm.
target_compile_definitions(${target} PRIVATE
    CUBEARENA_LIBRARY_PATH="$<TARGET_FILE:cubearena>"
    CUBEARENA_NM="${CMAKE_NM}")
