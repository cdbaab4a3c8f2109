# Sourced by the start-up benches: an X display and a session bus of their own, as a desktop
# session has (else every program start autolaunches a bus). Exports DISPLAY and
# DBUS_SESSION_BUS_ADDRESS and sets xvfb_pid and bus_pid for the caller's clean-up.
#   start_display WORK_DIR [COMMAND_PREFIX...]   (e.g. taskset -c 2,3)
start_display() {
  local work=$1
  shift
  # -displayfd reports the number once the server is ready.
  "$@" Xvfb -displayfd 1 -screen 0 1600x1000x24 -nolisten tcp >"$work/display" 2>/dev/null &
  xvfb_pid=$!
  for _ in $(seq 200); do [[ -s "$work/display" ]] && break; sleep 0.05; done
  export DISPLAY=:$(head -1 "$work/display")
  dbus-daemon --session --fork --print-address=1 --print-pid=3 >"$work/bus" 3>"$work/bus.pid"
  bus_pid=$(cat "$work/bus.pid")
  export DBUS_SESSION_BUS_ADDRESS=$(head -1 "$work/bus")
  export MESA_SHADER_CACHE_DISABLE=true GSETTINGS_BACKEND=memory NO_COLOR=1
}
