# The bot's protocol and playing logic live in their own library beside the tool.
target_link_libraries(${target} PRIVATE cubearena-botlib)
