# The install test installs the built programs into a folder of its own.
add_dependencies(${target} cubearena-server cubearena-bot cubearena-map)
# The metrics tests read the server's endpoint and Prometheus's API over HTTP.
target_link_libraries(${target} PRIVATE PkgConfig::HTTPLIB)
