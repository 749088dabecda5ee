# The tests make network namespaces, a bridge and delaying links (testnet.sh, as root)
# and measure update rates and round trips across them for up to a minute: they run
# alone, so that what they show is the network and not the other tests' load.
set(test_properties LABELS netns RUN_SERIAL TRUE)
