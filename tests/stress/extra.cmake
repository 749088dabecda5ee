# The stress test floods the machine's loopback for seconds: it runs alone, so that what
# it shows is the server under its own flood and not under other tests' load.
set(test_properties RUN_SERIAL TRUE)
