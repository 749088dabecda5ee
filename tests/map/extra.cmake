# The tests call the level tool's functions and read its pictures back with libpng.
find_package(PNG REQUIRED)
target_link_libraries(${target} PRIVATE cubearena-map-core PNG::PNG)
