# Build configuration shared by every target of the project.

set(CMAKE_CXX_STANDARD 17)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_AUTOMOC ON)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)

if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
    set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "Build type" FORCE)
endif()

# The generated enumeration setters and our own invariants rely on assert():
# no build type may switch assertions off.
foreach(_cfg RELEASE RELWITHDEBINFO MINSIZEREL DEBUG)
    string(REGEX REPLACE "(^| )[-/]DNDEBUG( |$)" " " CMAKE_CXX_FLAGS_${_cfg} "${CMAKE_CXX_FLAGS_${_cfg}}")
endforeach()

# Language level, definitions and assertions: every target links this.
add_library(agent_common INTERFACE)
target_compile_features(agent_common INTERFACE cxx_std_17)
target_compile_options(agent_common INTERFACE -UNDEBUG)
# Our headers are included by their path from the top: "ipc/TcpClient.h".
target_include_directories(agent_common INTERFACE "${PROJECT_SOURCE_DIR}")
# Our log records have one form in every build type: Qt would otherwise
# record the source location of each message in Debug builds, and the log
# handler would append it in debug mode.
target_compile_definitions(agent_common INTERFACE
    QT_NO_MESSAGELOGCONTEXT
    QT_NO_FOREACH
    QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
    QT_USE_QSTRINGBUILDER)

# Warnings as errors for our own code; generated sources opt out per file.
add_library(agent_warnings INTERFACE)
target_compile_options(agent_warnings INTERFACE -Wall -Wextra -Werror)

# One target for both, so a target needs a single line.
add_library(agent_config INTERFACE)
target_link_libraries(agent_config INTERFACE agent_common agent_warnings)

# Scales every bounded wait in the tests (slow machines, sanitizers).
set(AGENT_TEST_TIMEOUT_FACTOR "$ENV{AGENT_TEST_TIMEOUT_FACTOR}")
if(NOT AGENT_TEST_TIMEOUT_FACTOR)
    set(AGENT_TEST_TIMEOUT_FACTOR 1)
endif()

# What the sanitizers do when a test (or a child it starts) trips them: stop
# and fail, with a symbolised stack. Harmless in builds without them.
find_program(AGENT_LLVM_SYMBOLIZER NAMES llvm-symbolizer-14 llvm-symbolizer)
set(AGENT_SANITIZER_ENVIRONMENT
    "ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:strict_init_order=1"
    "UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1"
    # Frame-pointer unwinding loses the frames of the toolkit's libraries (a
    # leak inside the xcb platform then matches no suppression).
    "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0:fast_unwind_on_malloc=0")
if(AGENT_LLVM_SYMBOLIZER)
    list(APPEND AGENT_SANITIZER_ENVIRONMENT "ASAN_SYMBOLIZER_PATH=${AGENT_LLVM_SYMBOLIZER}")
endif()

# agent_test_environment(<out-var> <name>)
#
# The environment every test runs in: the offscreen platform, a temporary
# folder of its own under the build folder (Qt's runtime folder goes there
# too), the time-out factor and the sanitizers' options.
function(agent_test_environment out name)
    set(tmp "${CMAKE_BINARY_DIR}/testtmp/${name}")
    file(MAKE_DIRECTORY "${tmp}")
    set(${out}
        "QT_QPA_PLATFORM=offscreen;TMPDIR=${tmp};AGENT_TEST_TIMEOUT_FACTOR=${AGENT_TEST_TIMEOUT_FACTOR};${AGENT_SANITIZER_ENVIRONMENT}"
        PARENT_SCOPE)
endfunction()

# agent_add_test(<name> SOURCES <files...> [LIBRARIES <targets...>] [TIMEOUT <seconds>] [ARGS <arguments...>])
#
# Builds the test executable test_<name> with GoogleTest and a QApplication
# main, and registers it with CTest on the offscreen platform, with a
# temporary folder of its own and a time-out scaled by the factor above; ARGS
# go to the program (a GoogleTest filter, say).
function(agent_add_test name)
    cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBRARIES;ARGS" ${ARGN})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 120)
    endif()
    set(target test_${name})
    add_executable(${target} ${ARG_SOURCES})
    target_link_libraries(${target} PRIVATE agent_config testsupport_main testsupport ${ARG_LIBRARIES})
    math(EXPR timeout "${ARG_TIMEOUT} * ${AGENT_TEST_TIMEOUT_FACTOR}")
    add_test(NAME ${name} COMMAND ${target} ${ARG_ARGS})
    agent_test_environment(environment ${name})
    set_tests_properties(${name} PROPERTIES TIMEOUT ${timeout} ENVIRONMENT "${environment}")
endfunction()

# agent_add_test_run(<name> TEST <test> [ARGS <arguments...>] [ENVIRONMENT <VAR=value...>])
#
# Registers another run of agent_add_test's test_<test>, under <name>, with
# other arguments (a GoogleTest filter, say) and further environment.
function(agent_add_test_run name)
    cmake_parse_arguments(ARG "" "TEST" "ARGS;ENVIRONMENT" ${ARGN})
    add_test(NAME ${name} COMMAND test_${ARG_TEST} ${ARG_ARGS})
    get_test_property(${ARG_TEST} TIMEOUT timeout)
    agent_test_environment(environment ${name})
    set_tests_properties(${name} PROPERTIES TIMEOUT ${timeout} ENVIRONMENT "${environment};${ARG_ENVIRONMENT}")
endfunction()

# agent_add_benchmark(<name> SOURCES <files...> [LIBRARIES <targets...>])
function(agent_add_benchmark name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBRARIES" ${ARGN})
    add_executable(bench_${name} ${ARG_SOURCES})
    target_link_libraries(bench_${name} PRIVATE agent_config benchmark::benchmark ${ARG_LIBRARIES})
endfunction()
