// Appended to the program's script, outside its factory: run by Node as a
// script (node matrice.js), the script runs the program at once, on the
// process's own streams; loaded by a page, it waits for the page's call.
if (typeof module == 'object' && require.main === module)
  matrice();
