#!/bin/sh
# Makes the second, unprivileged user the permission and ownership tests run
# as (or plant files as), unless it exists. Needs root; several tests may ask
# at once, and useradd refuses while another one holds the user database, so
# it tries again for a while.
set -eu
user=${1:?the name of the user}
tries=0
until id -u "$user" >/dev/null 2>&1; do
  useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$user" \
    >/dev/null 2>&1 || true
  tries=$((tries + 1))
  if [ "$tries" -ge 50 ]; then
    echo "cannot make the user $user" >&2
    exit 1
  fi
  id -u "$user" >/dev/null 2>&1 || sleep 0.2
done
