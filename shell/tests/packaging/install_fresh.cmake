# cmake -DBUILD_DIR=<build dir> -DPREFIX=<empty prefix> -P install_fresh.cmake
# Installs the build into a prefix that holds nothing else, so that stale files cannot pass.
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cmake --install ${BUILD_DIR} --prefix ${PREFIX} failed: ${result}")
endif()
