# The run worker: one background thread per conversion run, its crash report and recovery.
# Included by this folder's CMakeLists.txt.
vireola_module(run_worker
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/run_worker.cpp ${CMAKE_CURRENT_LIST_DIR}/run_worker.h
  PUBLIC_DEPS vireola::core
  PRIVATE_DEPS vireola::photoshop vireola::host vireola::conversion)
