# The debugger client's network side: wire format, connection and worker
# thread, run control and value inspection, added to qel_debugger.
find_package(Boost REQUIRED COMPONENTS thread system)

target_sources(qel_debugger PRIVATE
  Debugger/Command.cpp
  Debugger/RemoteEngine.cpp
  Debugger/Inspection.cpp)
target_link_libraries(qel_debugger PUBLIC Boost::thread Boost::system)
