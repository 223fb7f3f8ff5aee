/*
 * Writes one line of random length per step and compares the returned length and the delivered
 * text with a string joined by hand, so the expected text does not depend on the library's
 * formatting.
 */
#include "log_driver.h"

#include <string>

#include "LogUtility.h"

void LogDriver::Step() {
  figures.logOps.fetch_add(1, std::memory_order_relaxed);
  // One payload in four has at least 400 letters; the others have fewer than 40 and may be empty.
  const std::string payload(thread_.Next(4) == 0 ? 400 + thread_.Next(400) : thread_.Next(40),
                            static_cast<char>('a' + thread_.Next(26)));
  const unsigned serial = thread_.NextSerial();
  const int index = thread_.index();
  const int length = Kz_Write_Log(123, "Stress::LogOp", "thread %d line %u %s\n", index, serial, payload.c_str());
  const std::string message =
      "thread " + std::to_string(index) + " line " + std::to_string(serial) + " " + payload + "\n";
  Check(length == static_cast<int>(message.size()), "the length Kz_Write_Log returns");
  thread_.lines().Expect({123, "Stress::LogOp", message});
  thread_.lines().Settle("a line of the program's own");
}
