/* The draining writer's wait, as both models of ReadWriteMutex have it
 * (read_write_mutex.pml, home_epoch.pml): spins until drained, or reads the
 * drain word, sets kDrainSleeper, issues the heavy barrier, looks once more
 * and parks until a leaving reader changes the drain word. The including
 * model declares drainWoken (the drain word changed since the writer read
 * it) and drainSleeper, and defines HeavyBarrier(). */
inline WaitUntilDrained(drained) {
  do
  :: drained -> break
  :: true ->
     drainWoken = false;  /* reads the drain word */
     drainSleeper = true;
     HeavyBarrier();
     if
     :: drained -> break
     :: else -> atomic { drainWoken -> skip }
     fi
  od;
  drainSleeper = false
}
