#!/bin/sh
# Replaces the launcher with a verified release archive after the launcher
# has exited, then starts the new one. Arguments: the archive, the
# launcher's process id (for the log), its executable, and the lock file the
# launcher holds until it exits. Every file is moved into place by a rename
# of its own, the executable last, so a run that is killed at any moment
# leaves a whole launcher, old or new, that starts.
archive=$1
pid=$2
exe=$3
lock=$4

state=${XDG_STATE_HOME:-$HOME/.local/state}/kestrune
mkdir -p -- "$state" 2>/dev/null
log() {
  printf '[%s] %s\n' "$(date '+%Y-%m-%d %H:%M:%S')" "$1" >>"$state/update.log" 2>/dev/null
}
fail() {
  log "Update failed: $1"
  exit 1
}

log "Waiting for launcher process $pid to exit"
# The kernel frees the launcher's lock when it exits; its id may be reused.
flock -- "$lock" true || fail "Could not wait for the launcher to exit"
sleep 0.5

[ -f "$archive" ] || fail "Downloaded installer no longer exists: $archive"
install=$(dirname -- "$exe")
[ -d "$install" ] || fail "The launcher's folder no longer exists: $install"

log "Starting installer: $archive"
staging=$(mktemp -d -- "$install.update-XXXXXX") ||
  fail "Could not create a folder beside $install"
tar --no-same-owner -xzf "$archive" -C "$staging"
code=$?
if [ "$code" -ne 0 ]; then
  rm -rf -- "$staging"
  fail "Installer exited with code $code"
fi

# The archive holds one top folder with the launcher and its marker.
set -- "$staging"/*
top=$1
if [ "$#" -ne 1 ] || [ ! -d "$top" ] || [ ! -f "$top/kestrune" ] ||
  [ ! -x "$top/kestrune" ] || [ ! -f "$top/.kestrune-install" ]; then
  rm -rf -- "$staging"
  fail "The updated launcher executable was not found in the clean installation directory"
fi
# A link in the launcher's place would start whatever it names.
if [ -L "$top/kestrune" ]; then
  rm -rf -- "$staging"
  fail "The updated launcher executable is not a regular file"
fi
# Links stay inside the release: one that leaves it would put what it names
# into the launcher's folder.
inside=$(realpath -- "$top")
escaping=$(find "$top" -type l -exec sh -c '
  inside=$0
  for link; do
    target=$(readlink -- "$link")
    case $target in
      /*) printf "%s\n" "$link"; continue ;;
    esac
    resolved=$(realpath -m -- "$(dirname -- "$link")/$target")
    case $resolved/ in
      "$inside"/*) ;;
      *) printf "%s\n" "$link" ;;
    esac
  done' "$inside" {} + | head -n 1)
if [ -n "$escaping" ]; then
  rm -rf -- "$staging"
  fail "The update holds a link that leaves it: ${escaping#"$staging"/}"
fi

cd -- "$top" || fail "Could not enter $top"
find . -mindepth 1 -type d -exec sh -c '
  for d; do mkdir -p -- "$0/$d" || exit 1; done' "$install" {} + ||
  fail "Could not create the launcher's folders in $install"
find . ! -type d ! -path ./kestrune -exec sh -c '
  for f; do mv -f -T -- "$f" "$0/$f" || exit 1; done' "$install" {} + ||
  fail "Could not replace the launcher's files in $install"
mv -f -T -- ./kestrune "$install/kestrune" ||
  fail "Could not replace the launcher executable in $install"
cd / && rm -rf -- "$staging"

log "Starting updated launcher: $install/kestrune"
(cd -- "$install" && exec setsid -f "$install/kestrune" </dev/null >/dev/null 2>&1) ||
  fail "Could not start $install/kestrune"
log "Update completed successfully"
exit 0
