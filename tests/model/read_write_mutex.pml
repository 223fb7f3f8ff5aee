/* The handshake between ReadWriteMutex's fast-path readers and a writer
 * (src/platform/read_write_mutex.cpp), as a model for spin. Every statement
 * is one sequentially consistent step, as the lock's atomics are.
 *
 * Three readers in two slots (two of them share slot 0) and a writer.
 * A reader marks its slot as used, increments the slot, then reads the writer
 * state; seeing a writer, it backs out (waking a sleeping writer if asked to)
 * and waits until the writer state clears, which stands for the slow path.
 * A writer takes the writer state, reads the used-slot mask once, then scans
 * the marked slots one by one; finding a reader, it sleeps on the monitor's
 * condition variable, whose notification is lost when nobody waits.
 *
 * Checked: readers and writers never share the lock (assertions), and no
 * wake-up is lost (a lost one leaves every process blocked: an invalid end
 * state). */

#define SLOTS 2

byte holds[SLOTS];
bool used[SLOTS];
bool writer;        /* kWriter */
bool drainSleeper;  /* kDrainSleeper */
bool monitor;       /* the platform lock */
bool sleeping;      /* the writer waits on the drain condition */
bool signalled;
byte readersInside;
bool writerInside;

inline LockMonitor() { atomic { !monitor -> monitor = true } }
inline UnlockMonitor() { monitor = false }

inline Leave(s) {
  holds[s]--;
  if
  :: drainSleeper ->
     LockMonitor();
     if
     :: sleeping -> signalled = true
     :: else -> skip  /* nobody waits: the notification is lost */
     fi;
     UnlockMonitor()
  :: else -> skip
  fi
}

proctype Reader(byte s) {
  used[s] = true;
  do
  :: holds[s]++;
     if
     :: !writer ->
        readersInside++;
        assert(!writerInside);
        readersInside--;
        Leave(s)
     :: else ->
        Leave(s);
        !writer
     fi
  od
}

/* One pass over the slots marked in the mask read at the start. */
inline ScanSlots(noReaders) {
  atomic { mask[0] = used[0]; mask[1] = used[1] };
  noReaders = true;
  i = 0;
  do
  :: i < SLOTS ->
     if
     :: mask[i] && holds[i] != 0 -> noReaders = false
     :: else -> skip
     fi;
     i++
  :: else -> break
  od
}

proctype Writer() {
  bool mask[SLOTS];
  bool noReaders;
  byte i;
  do
  :: atomic { !writer -> writer = true };
     ScanSlots(noReaders);
     if
     :: noReaders -> skip
     :: else ->
        LockMonitor();
        drainSleeper = true;
        ScanSlots(noReaders);
        do
        :: noReaders -> break
        :: else ->
           atomic { monitor = false; sleeping = true };
           atomic { signalled -> signalled = false; sleeping = false };
           LockMonitor();
           ScanSlots(noReaders)
        od;
        drainSleeper = false;
        UnlockMonitor()
     fi;
     writerInside = true;
     assert(readersInside == 0);
     writerInside = false;
     writer = false
  od
}

init {
  atomic {
    run Reader(0);
    run Reader(0);
    run Reader(1);
    run Writer()
  }
}
