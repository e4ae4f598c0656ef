<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<!-- A few German texts of the main window, for the language-switch tests. -->
<TS version="2.1" language="de_DE">
<context>
    <name>RosterWindow</name>
    <message>
        <source>&amp;General</source>
        <translation>&amp;Allgemein</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>&amp;Hilfe</translation>
    </message>
    <message>
        <source>Se&amp;ttings...</source>
        <translation>&amp;Einstellungen...</translation>
    </message>
    <message>
        <source>Go to your Korvane account</source>
        <translation>Zu Ihrem Korvane-Konto</translation>
    </message>
</context>
<context>
    <name>ActionStartStop</name>
    <message>
        <source>&amp;Start</source>
        <translation>&amp;Starten</translation>
    </message>
</context>
<context>
    <name>TrayAndStatusBarController</name>
    <message>
        <source>Stopped</source>
        <translation>Angehalten</translation>
    </message>
    <message>
        <source>&lt;i&gt;(not linked to Korvane)&lt;/i&gt;</source>
        <comment>italics, be aware of hieroglyphic alphabet</comment>
        <translation>&lt;i&gt;(nicht mit Korvane verbunden)&lt;/i&gt;</translation>
    </message>
</context>
</TS>
