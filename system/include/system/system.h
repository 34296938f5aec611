// What the system offers the program, each in its own header: failures as
// values, file I/O, files replaced only when complete, the private folder,
// the one-instance lock, the local clock. The bottom of the core: it uses
// nothing of the project.
#pragma once

#include "system/atomic_file.h"     // a file written beside its target, renamed when whole
#include "system/c_handle.h"        // a C library's object, freed by its own function
#include "system/failure.h"         // Failure, Status, Result: what goes wrong, as values
#include "system/file_io.h"         // files read and written whole or in chunks
#include "system/folders.h"         // the home, private and runtime folders
#include "system/instance_lock.h"   // one running instance per executable
#include "system/local_time.h"      // the machine's local date and time
#include "system/plug_in.h"         // the program's own libraries, opened when first needed
#include "system/private_folder.h"  // the per-user folder only its owner may enter
#include "system/write_problem.h"   // why a file could not be written, as a person can act on it
