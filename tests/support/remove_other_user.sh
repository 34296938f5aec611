#!/bin/sh
# Removes the second user the permission tests made, once every test that may
# use it has ended; a run that is not root never made one.
set -eu
user=${1:?the name of the user}
[ "$(id -u)" -eq 0 ] || exit 0
id -u "$user" >/dev/null 2>&1 || exit 0
userdel "$user"
