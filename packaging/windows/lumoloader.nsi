; The Windows installer, lumoloader-VERSION-setup.exe (makensis, from
; scripts/package --windows):
;   makensis -DVERSION=1.3.0 -DSOURCE=folder -DFILES=files.nsh -DOUTFILE=setup.exe
; SOURCE is the folder the zip holds (the window with its DLLs and plugins,
; lumoloader-cli.exe, README.txt, LICENSE.txt, licenses\); FILES names each
; of its files and folders (File, then Delete and RMDir for the uninstaller,
; which removes what was installed and nothing else). For all users, into
; Program Files, with a Start-menu entry, an entry among the installed
; programs and "Open with Lumoloader" for .hex files beside whatever opens
; them by default. The user's settings (%LOCALAPPDATA%\Lumoloader) and the
; versions file (Documents\Velmira) are the user's: the uninstaller leaves
; them.
; A 64-bit installer for the 64-bit program: it sees the 64-bit Program Files
; and registry as they are, and 32-bit Windows refuses to start it.
Target amd64-unicode
ManifestDPIAware true
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!include MUI2.nsh
!include "${FILES}"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Lumoloader"
; "Open with Lumoloader" in the menu of every .hex file, and Lumoloader among
; the programs of Open with; the file type's default program stays as it is.
!define VERB_KEY "Software\Classes\SystemFileAssociations\.hex\shell\Lumoloader"
!define APPLICATION_KEY "Software\Classes\Applications\lumoloader.exe"

Name "Lumoloader ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Lumoloader"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "Lumoloader ${VERSION}"
VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "Lumoloader"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "Lumoloader ${VERSION} setup"
VIAddVersionKey "CompanyName" "Lumoloader developers"
VIAddVersionKey "LegalCopyright" "The Lumoloader developers (MIT licence)"

!define MUI_FINISHPAGE_RUN "$INSTDIR\lumoloader.exe"
!insertmacro MUI_PAGE_LICENSE "${SOURCE}\LICENSE.txt"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Section "Lumoloader"
  SetShellVarContext all
  !insertmacro InstallFiles
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\Lumoloader.lnk" "$INSTDIR\lumoloader.exe" "" \
    "$INSTDIR\lumoloader.exe" 0 SW_SHOWNORMAL "" "Update the firmware of a Velmira Lumo instrument"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Lumoloader"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Lumoloader developers"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\lumoloader.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" ${SIZE_KB}

  ; The verb hands the window the file ("%1"), to take as if dropped on it;
  ; a window that takes no file on its command line refuses it (exit status 2).
  WriteRegStr HKLM "${VERB_KEY}" "" "Open with Lumoloader"
  WriteRegStr HKLM "${VERB_KEY}" "Icon" "$INSTDIR\lumoloader.exe"
  WriteRegStr HKLM "${VERB_KEY}\command" "" '"$INSTDIR\lumoloader.exe" "%1"'
  WriteRegStr HKLM "${APPLICATION_KEY}" "FriendlyAppName" "Lumoloader"
  WriteRegStr HKLM "${APPLICATION_KEY}\SupportedTypes" ".hex" ""
  WriteRegStr HKLM "${APPLICATION_KEY}\shell\open\command" "" '"$INSTDIR\lumoloader.exe" "%1"'
SectionEnd

Section "Uninstall"
  SetShellVarContext all
  Delete "$SMPROGRAMS\Lumoloader.lnk"
  DeleteRegKey HKLM "${VERB_KEY}"
  DeleteRegKey /ifempty HKLM "Software\Classes\SystemFileAssociations\.hex\shell"
  DeleteRegKey /ifempty HKLM "Software\Classes\SystemFileAssociations\.hex"
  DeleteRegKey HKLM "${APPLICATION_KEY}"
  !insertmacro UninstallFiles
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
