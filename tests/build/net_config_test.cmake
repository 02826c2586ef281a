# Configures a scratch build of the source tree (configure only, no build) with the network
# settings given on the command line, and checks that the generated configuration holds them on
# the first configure and on the next one, while the manifest's values stay the manifest's; then
# that a Release configure refuses values other than the manifest's.
# Run with: cmake -DSOURCE_DIR=<tree> -DWORK_DIR=<scratch folder> -P net_config_test.cmake

foreach(required SOURCE_DIR WORK_DIR)
  if(NOT ${required})
    message(FATAL_ERROR "${required} is not set")
  endif()
endforeach()

set(given_support "https://127.0.0.1:8443")
set(given_endpoint "https://127.0.0.1:8443/latest/latest.json")
set(given_pubkey "dGVzdCBrZXkgZ2l2ZW4gb24gdGhlIGNvbW1hbmQgbGluZQo=")
set(given_ca "${WORK_DIR}/ca.pem")

file(READ "${SOURCE_DIR}/app/manifest.json" manifest)
string(JSON manifest_endpoint GET "${manifest}" plugins updater endpoints 0)
string(JSON manifest_pubkey GET "${manifest}" plugins updater pubkey)

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
set(build "${WORK_DIR}/build")

function(configure dir expect_success)
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${dir}" ${ARGN}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(expect_success AND NOT status EQUAL 0)
    message(FATAL_ERROR "configure failed (${status}):\n${out}\n${err}")
  elseif(NOT expect_success AND status EQUAL 0)
    message(FATAL_ERROR "configure passed where it must fail:\n${out}")
  endif()
  set(configure_error "${err}" PARENT_SCOPE)
endfunction()

function(expect_line file line)
  file(READ "${file}" text)
  string(FIND "${text}" "${line}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${file} lacks the line\n  ${line}\nIt reads:\n${text}")
  endif()
endfunction()

function(check_generated round)
  set(net "${build}/generated/desktop/net/net_build_config.hpp")
  expect_line("${net}" "BUILD_SUPPORT_API_BASE = \"${given_support}\";")
  expect_line("${net}" "BUILD_UPDATE_ENDPOINT = \"${given_endpoint}\";")
  expect_line("${net}" "BUILD_UPDATE_PUBKEY = \"${given_pubkey}\";")
  expect_line("${net}" "BUILD_CA_FILE = \"${given_ca}\";")
  set(values "${build}/generated/app_manifest_values.hpp")
  expect_line("${values}" "UPDATE_ENDPOINT[] = \"${manifest_endpoint}\";")
  expect_line("${values}" "UPDATE_PUBKEY[] = \"${manifest_pubkey}\";")
  message(STATUS "configure ${round}: the generated configuration holds the given values")
endfunction()

set(given
  -DKESTROM_SUPPORT_API_BASE=${given_support}
  -DKESTROM_UPDATE_ENDPOINT=${given_endpoint}
  -DKESTROM_UPDATE_PUBKEY=${given_pubkey}
  -DKESTROM_CA_FILE=${given_ca})
configure("${build}" TRUE -DKESTROM_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo ${given})
check_generated(1)
# A later configure of the same folder, given nothing new, keeps what was given.
configure("${build}" TRUE)
check_generated(2)

# A Release build compares the given update settings with the manifest's.
configure("${WORK_DIR}/release" FALSE -DKESTROM_TESTS=OFF -DCMAKE_BUILD_TYPE=Release
  -DKESTROM_UPDATE_ENDPOINT=${given_endpoint})
string(FIND "${configure_error}" "differ from the" at)
if(at EQUAL -1)
  message(FATAL_ERROR "the Release configure failed for another reason:\n${configure_error}")
endif()

file(REMOVE_RECURSE "${WORK_DIR}")
