@echo off
rem Opens a console in this folder with matrice on the PATH, and runs it; the
rem console stays open when it ends, with the listing on screen, and there
rem "matrice" runs it again, and "exit" closes the window.
cd /d "%~dp0"
set "PATH=%~dp0;%PATH%"
cmd /k matrice
