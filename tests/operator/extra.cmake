# The install test installs the built programs into a folder of its own.
add_dependencies(${target} cubearena-server cubearena-bot cubearena-man)
# The metrics tests read the server's endpoint and Prometheus's API over HTTP.
if(TARGET PkgConfig::HTTPLIB)
    target_link_libraries(${target} PRIVATE PkgConfig::HTTPLIB)
    target_compile_definitions(${target} PRIVATE CUBEARENA_HAVE_HTTPLIB)
endif()
