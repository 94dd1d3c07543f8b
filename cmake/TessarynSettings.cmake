# Deployment settings: chosen by the operator when building for a deployment, checked here so
# that a bad value stops the configure step instead of producing a broken program.

set(TESSARYN_SITE_APP_HOST "play.tessaryn.example" CACHE STRING
    "Host that serves the web application and its API (must lie under TESSARYN_SITE_DOMAIN)")
set(TESSARYN_SITE_DOMAIN "tessaryn.example" CACHE STRING "The service's apex domain")
set(TESSARYN_UPDATE_PUBKEY
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXk6IEQ0QjNGOTVBNTA5ODJBMzgKUldRNEtwaFFXdm16MUNtQnE1aEZKa3ZhM2lRRUVaNEhjK2dMV3pXajNzRGI4clNxV3pWQ0trUEsK"
    CACHE STRING "Minisign public key of update packages (Base64 of the key file, 152 characters)")
set(TESSARYN_BUNDLE_TYPE "appimage" CACHE STRING "Installer kind recorded in the executable")
set_property(CACHE TESSARYN_BUNDLE_TYPE PROPERTY STRINGS appimage deb rpm none)
# Off by default: on, every page of the service gets SharedArrayBuffer, isolated or not (see
# docs/operators.md, "Threaded WebAssembly").
set(TESSARYN_SHARED_MEMORY OFF CACHE BOOL
    "Give the web engine's processes shared memory (SharedArrayBuffer), for threaded WebAssembly")

# The rules live in their own file so that tests can run them in script mode (cmake -P).
include("${CMAKE_CURRENT_LIST_DIR}/TessarynValidateSettings.cmake")
