# The audio engine's end-to-end tests: libfmodex.so against a Python stream server of our own
# (fixtures/stream_server.py, started by the test on a free port) and against the local Icecast.
tundrel_add_gtest(engine_test LABEL e2e SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_test.cpp LIBS fmodex
                  TIMEOUT 60)
# Each test runs in a process of its own (CTest), so the trust store of one never leaks to another.
tundrel_add_gtest(engine_tls_test LABEL e2e SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_tls_test.cpp LIBS fmodex
                  TIMEOUT 60)
tundrel_add_gtest(engine_stations_test LABEL e2e
                  SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_stations_test.cpp LIBS fmodex
                  LOCK FIXTURES local_stations TIMEOUT 90)
tundrel_add_gtest(engine_soak_test LABEL e2e SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_soak_test.cpp
                  LIBS fmodex TIMEOUT 420)
