// The main window (placeholder until the window lands).
