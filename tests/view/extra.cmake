# The view's tests start its HTTP server in-process and run the real server with --view.
set(test_properties RESOURCE_LOCK view)
