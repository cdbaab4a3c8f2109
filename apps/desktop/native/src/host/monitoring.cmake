# The origin that the interface's error-monitoring events go to, from its monitoring key.
include_guard(GLOBAL)

# velmora_monitoring_origin(<key> <origin-var> <error-var>)
# Sets <origin-var> to "scheme://host[:port]" of the key, or to "" when the key means "off"
# (empty, disabled, off or none, in any case, blanks around it ignored). A key that is not a
# monitoring key without a secret part, or that sends over plain HTTP to another machine,
# leaves <origin-var> empty and sets <error-var> to the reason. The reason shows the key with
# its user part, query and fragment masked: a refused key may carry a secret.
function(velmora_monitoring_origin key origin_var error_var)
  set(origin "")
  set(error "")
  string(STRIP "${key}" key)
  string(TOLOWER "${key}" lowered)
  # Everything up to the last "@" is the user part, wherever the key's authority ends.
  if(key MATCHES "^[A-Za-z][A-Za-z0-9+.-]*://")
    string(REGEX REPLACE "^([A-Za-z][A-Za-z0-9+.-]*://).*@" "\\1***@" shown "${key}")
  else()
    string(REGEX REPLACE "^.*@" "***@" shown "${key}")
  endif()
  string(REGEX REPLACE "[?#].*$" "?***" shown "${shown}")
  if(NOT lowered MATCHES "^(|disabled|off|none)$")
    if(key MATCHES "^(https?)://[A-Za-z0-9_]+@([A-Za-z0-9.-]+|\\[[0-9A-Fa-f:]+\\])(:[0-9]+)?/([A-Za-z0-9._/-]*/)?[0-9]+$")
      set(scheme "${CMAKE_MATCH_1}")
      set(host "${CMAKE_MATCH_2}")
      set(port "${CMAKE_MATCH_3}")
      # Events tell what went wrong on a user's machine: plain HTTP only to this machine.
      if(scheme STREQUAL "http" AND NOT host MATCHES "^(127\\.[0-9.]+|localhost|\\[::1\\])$")
        set(error "plain http is allowed only to the loopback interface (got '${shown}')")
      else()
        set(origin "${scheme}://${host}${port}")
      endif()
    else()
      set(error "expected a monitoring key of the form https://PUBLIC_KEY@host[:port]/PROJECT_NUMBER, without a secret part (got '${shown}')")
    endif()
  endif()
  set(${origin_var} "${origin}" PARENT_SCOPE)
  set(${error_var} "${error}" PARENT_SCOPE)
endfunction()

# velmora_check_monitoring_key(<key>): stops the build when the key is refused. Run as a script
# (cmake -P, the key in the environment variable VELMORA_MONITORING_DSN), it checks the key
# before anything is built with it.
macro(velmora_check_monitoring_key key)
  velmora_monitoring_origin("${key}" VELMORA_MONITORING_ORIGIN _velmora_monitoring_error)
  if(_velmora_monitoring_error)
    # The cache would keep the refused key in the build folder.
    unset(VELMORA_MONITORING_DSN CACHE)
    message(FATAL_ERROR "VELMORA_MONITORING_DSN: ${_velmora_monitoring_error}")
  endif()
endmacro()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  velmora_check_monitoring_key("$ENV{VELMORA_MONITORING_DSN}")
endif()
