# The install test installs the built programs into a folder of its own.
add_dependencies(${target} cubearena-server cubearena-bot cubearena-man)
