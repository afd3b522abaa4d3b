"""A plug-in's pedal face (modgui): render.py renders it in headless
Chromium, check.py checks what the render shows."""
