// The program's standard streams in WebAssembly, as an Emscripten library
// that stands in for the C library's calls on them (WASI's fd_read,
// fd_write, fd_close and fd_seek).
//
// Called without Module.input and Module.output, as when Node runs the
// script (web/node.js), they are the process's own descriptors 0 to 2, read
// and written at once with Node's synchronous calls, so that a console sees
// each prompt before its read, and a failed write or read is the program's
// to report.
//
// In a page they are the page's: it calls matrice(Module) with
//   Module.input(max, give)  the program waits to read: call give(bytes)
//                            with at most max bytes, an empty array for the
//                            end of input, as a console's read returns one
//                            line at a time;
//   Module.output(fd, bytes) the program wrote bytes to fd, 1 or 2;
//   Module.onExit(status)    Emscripten's own, when the program has ended.
// A read sleeps until give is called (Asyncify), and the page goes on.
mergeInto(LibraryManager.library, {
  // WASI's error numbers for what Node may report, else EIO.
  $streams: {
    errno: function(e) {
      return {EBADF: 8, EISDIR: 31, ENOSPC: 51, EPIPE: 64}[e.code] || 29;
    },
    // The bytes of an array of WASI iovecs, as a view each.
    views: function(iov, iovcnt) {
      var v = [];
      for (var i = 0; i < iovcnt; i++, iov += 8)
        v.push(HEAPU8.subarray(HEAPU32[iov >> 2],
                               HEAPU32[iov >> 2] + HEAPU32[(iov + 4) >> 2]));
      return v;
    },
    length: function(views) {
      return views.reduce(function(n, b) { return n + b.length; }, 0);
    },
  },

  // The program flushes its own output: no flush of the C library's buffers
  // at exit, which Emscripten's own fd_write would add.
  fd_write__postset: '',
  fd_write__deps: ['$streams'],
  // All that the C library hands over at once goes out in one write, as a
  // prompt or a line does from a native program.
  fd_write: function(fd, iov, iovcnt, pnum) {
    var views = streams.views(iov, iovcnt), n = 0;
    var bytes = new Uint8Array(streams.length(views));
    views.forEach(function(b) {
      bytes.set(b, n);
      n += b.length;
    });
    if (Module['output']) {
      Module['output'](fd, bytes);
    } else {
      try {
        for (var k = 0; k < n;)
          k += require('fs').writeSync(fd, bytes, k, n - k);
      } catch (e) {
        if (!e.code) throw e;
        return streams.errno(e);
      }
    }
    HEAPU32[pnum >> 2] = n;
    return 0;
  },

  // As much as one read gives, into the views in turn.
  fd_read__deps: ['$streams', '$Asyncify', '$callUserCallback', 'exit'],
  fd_read: function(fd, iov, iovcnt, pnum) {
    var views = streams.views(iov, iovcnt), max = streams.length(views);
    // Copies what was read into the views.
    function take(bytes) {
      var k = 0;
      views.forEach(function(b) {
        var part = bytes.subarray(k, k + b.length);
        b.set(part);
        k += part.length;
      });
      HEAPU32[pnum >> 2] = k;
      return 0;
    }
    if (!Module['input']) {
      var buf = new Uint8Array(max);
      try {
        return take(buf.subarray(0, require('fs').readSync(fd, buf, 0, max, null)));
      } catch (e) {
        if (!e.code) throw e;
        return streams.errno(e);
      }
    }
    // The page may give at once, when a line waits, and then nothing sleeps.
    return Asyncify.handleSleep(function(wakeUp) {
      var now = true;
      Module['input'](max, function(bytes) {
        // A read that slept unwound main, so main's status is lost to the
        // runtime: it is taken here once main returns, and the runtime ends
        // with it.
        if (!now && !Asyncify.asyncPromiseHandlers)
          Asyncify.whenDone().then(function(status) {
            callUserCallback(function() { _exit(status); });
          });
        wakeUp(take(bytes.subarray(0, max)));
      });
      now = false;
    });
  },

  fd_close__deps: ['$streams'],
  fd_close: function(fd) {
    if (Module['output'])
      return 0;
    try {
      require('fs').closeSync(fd);
      return 0;
    } catch (e) {
      if (!e.code) throw e;
      return streams.errno(e);
    }
  },

  // The streams are a console's, or pipes: they cannot seek (ESPIPE).
  fd_seek: function(fd, offset, whence, newOffset) {
    return 70;
  },
});
