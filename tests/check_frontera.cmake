# The platform boundary: above the backends (support/platform/posix,
# support/platform/win32) no file includes a system header of POSIX or glibc,
# or calls what only they offer. Comments are left out of the
# search, so they may still name what the code no longer uses.
# -DSRC=<source tree>
set(carpetas include src support/base support/include support/src support/platform/include)
set(cabeceras "#[ \t]*include[ \t]*<(sys/[a-z_/]+|unistd|fcntl|pthread|dirent|dlfcn|stdio_ext|sched|poll|termios|pwd|grp|spawn|semaphore|link|execinfo|syslog|malloc|features)\\.h>")
# What only POSIX or glibc give: thread and process calls, the
# system calls behind the C streams, EINTR retries, glibc's private stream
# fields and stdio_ext, its thread-local models and mutex internals.
set(nombres
  "pthread_"
  "[^A-Za-z0-9_]EINTR[^A-Za-z0-9_]"
  "__fpending" "__fbufsize" "__flbf" "__fpurge" "__freading" "__fwriting" "_IO_[A-Za-z_]"
  "program_invocation" "__data\\.__owner" "__errno_location" "__thread[^A-Za-z0-9_]" "tls_model"
  "[^A-Za-z0-9_]gettid[^A-Za-z0-9_]" "[^A-Za-z0-9_]syscall[ \t]*\\("
  "[^A-Za-z0-9_](open|openat|fstat|stat|lstat|lseek|ftruncate|fcntl|mmap|munmap|madvise|mincore|getpid|fileno|fdopen|fsync|unlink|nanosleep|sched_yield|getuid|dup|dup2)[ \t]*\\("
  "[^A-Za-z0-9_]O_(RDONLY|WRONLY|RDWR|CREAT|CLOEXEC|EXCL|TRUNC)[^A-Za-z0-9_]"
  "[^A-Za-z0-9_]S_IS(REG|DIR)[^A-Za-z0-9_]")

set(hallados "")
set(vistos 0)
foreach(c ${carpetas})
  file(GLOB_RECURSE ficheros ${SRC}/${c}/*.h ${SRC}/${c}/*.hpp ${SRC}/${c}/*.cpp ${SRC}/${c}/*.c)
  foreach(f ${ficheros})
    math(EXPR vistos "${vistos} + 1")
    file(READ ${f} texto)
    # Comments out (block comments, then line comments); string contents stay.
    string(REGEX REPLACE "/\\*([^*]|\\*+[^*/])*\\*+/" " " texto "${texto}")
    string(REGEX REPLACE "//[^\n]*" "" texto "${texto}")
    string(REPLACE "\n" ";" lineas " ${texto}")
    file(RELATIVE_PATH nombre ${SRC} ${f})
    # (block comments took their lines with them: the file and the text
    # found are named, not the line)
    foreach(l IN LISTS lineas)
      if(l MATCHES "${cabeceras}")
        list(APPEND hallados "${nombre}: ${CMAKE_MATCH_0}")
      endif()
      foreach(p ${nombres})
        if(" ${l} " MATCHES "${p}")
          string(REGEX REPLACE "^[^A-Za-z0-9_#]+|[^A-Za-z0-9_]+$" "" m "${CMAKE_MATCH_0}")
          list(APPEND hallados "${nombre}: ${m}   in: ${l}")
        endif()
      endforeach()
    endforeach()
  endforeach()
endforeach()
if(vistos LESS 50)
  message(FATAL_ERROR "only ${vistos} files found under ${SRC}: wrong tree?")
endif()
if(hallados)
  string(REPLACE ";" "\n  " lista "${hallados}")
  message(FATAL_ERROR "system interfaces used above the platform backends:\n  ${lista}")
endif()
message(STATUS "${vistos} files above the platform backends use none of their system interfaces")
