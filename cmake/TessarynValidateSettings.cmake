# Checks the deployment settings; a bad value stops with a message naming the variable.
# Included by TessarynSettings.cmake, and runnable alone:
#   cmake -DTESSARYN_SITE_APP_HOST=... -DTESSARYN_SITE_DOMAIN=... -DTESSARYN_UPDATE_PUBKEY=...
#         -DTESSARYN_BUNDLE_TYPE=... -DTESSARYN_SHARED_MEMORY=... -P TessarynValidateSettings.cmake

function(tessaryn_check_host variable)
    set(value "${${variable}}")
    string(LENGTH "${value}" length)
    if(length EQUAL 0 OR length GREATER 253)
        message(FATAL_ERROR "${variable}: '${value}' must be a host name of 1 to 253 characters")
    endif()
    # Lower-case ASCII labels (punycode for internationalised names), no port, no trailing dot.
    if(NOT value MATCHES "^[a-z0-9]([a-z0-9-]*[a-z0-9])?(\\.[a-z0-9]([a-z0-9-]*[a-z0-9])?)*$")
        message(FATAL_ERROR
            "${variable}: '${value}' must be a lower-case ASCII host name "
            "(labels of a-z, 0-9 and inner hyphens; no port, no trailing dot, no upper case)")
    endif()
    string(REPLACE "." ";" labels "${value}")
    foreach(label IN LISTS labels)
        string(LENGTH "${label}" label_length)
        if(label_length GREATER 63)
            message(FATAL_ERROR "${variable}: label '${label}' is longer than 63 characters")
        endif()
    endforeach()
    if(value MATCHES "^[0-9.]+$")
        message(FATAL_ERROR "${variable}: '${value}' is an IP address, not a host name")
    endif()
endfunction()

tessaryn_check_host(TESSARYN_SITE_DOMAIN)
tessaryn_check_host(TESSARYN_SITE_APP_HOST)
string(LENGTH "${TESSARYN_SITE_DOMAIN}" _domain_length)
string(LENGTH "${TESSARYN_SITE_APP_HOST}" _host_length)
math(EXPR _suffix_start "${_host_length} - ${_domain_length} - 1")
set(_suffix "")
if(_suffix_start GREATER 0)
    string(SUBSTRING "${TESSARYN_SITE_APP_HOST}" ${_suffix_start} -1 _suffix)
endif()
if(NOT _suffix STREQUAL ".${TESSARYN_SITE_DOMAIN}")
    message(FATAL_ERROR
        "TESSARYN_SITE_APP_HOST: '${TESSARYN_SITE_APP_HOST}' must end with "
        "'.${TESSARYN_SITE_DOMAIN}' (a subdomain of TESSARYN_SITE_DOMAIN)")
endif()

string(LENGTH "${TESSARYN_UPDATE_PUBKEY}" _key_length)
if(NOT _key_length EQUAL 152 OR NOT TESSARYN_UPDATE_PUBKEY MATCHES "^[A-Za-z0-9+/]+=*$")
    message(FATAL_ERROR
        "TESSARYN_UPDATE_PUBKEY: must be the Base64 text of a minisign public-key file, "
        "152 characters (got ${_key_length})")
endif()

if(NOT TESSARYN_BUNDLE_TYPE MATCHES "^(appimage|deb|rpm|none)$")
    message(FATAL_ERROR
        "TESSARYN_BUNDLE_TYPE: '${TESSARYN_BUNDLE_TYPE}' must be appimage, deb, rpm or none")
endif()

# Any other text would count as false for CMake without a word, a mistyped ON included.
string(TOUPPER "${TESSARYN_SHARED_MEMORY}" _shared_memory)
if(NOT _shared_memory MATCHES "^(ON|OFF|TRUE|FALSE|YES|NO|1|0)$")
    message(FATAL_ERROR
        "TESSARYN_SHARED_MEMORY: '${TESSARYN_SHARED_MEMORY}' must be ON or OFF")
endif()
