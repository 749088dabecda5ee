# The tests call the level tool's functions and read its pictures back with Cairo.
target_link_libraries(${target} PRIVATE cubearena-map-core)
