# The replay's logic, and Cairo to read its pictures back.
target_link_libraries(${target} PRIVATE cubearena-replaylib cubearena-map-core)
