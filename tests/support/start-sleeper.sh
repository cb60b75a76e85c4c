#!/bin/sh
# Stand-in for a program that starts a long-running child of its own and waits for it: the
# runner's time-out must end both. The child's process id goes to the file named by $1.
sleep 30 &
echo $! > "$1"
wait
