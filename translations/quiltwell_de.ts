<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>ErrorReport</name>
    <message>
        <source>%1
in %2 at line %3

Please email screenshot of this message to %4</source>
        <translation>%1
in %2 in Zeile %3

Bitte senden Sie ein Bildschirmfoto dieser Meldung per E-Mail an %4</translation>
    </message>
    <message>
        <source>Out of memory.</source>
        <translation>Nicht genügend Arbeitsspeicher.</translation>
    </message>
    <message>
        <source>Application Error</source>
        <translation>Anwendungsfehler</translation>
    </message>
</context>
<context>
    <name>main</name>
    <message>
        <source>Joins pictures side by side or one above the other.</source>
        <translation>Fügt Bilder nebeneinander oder untereinander zusammen.</translation>
    </message>
    <message>
        <source>Pictures and folders to put in the list.</source>
        <translation>Bilder und Ordner, die in die Liste kommen.</translation>
    </message>
</context>
<context>
    <name>qw::ImageAdder</name>
    <message>
        <source>Add File(s) - Hold Ctrl to select multiple files</source>
        <translation>Datei(en) hinzufügen – Strg gedrückt halten, um mehrere Dateien zu wählen</translation>
    </message>
    <message>
        <source>JPEG BMP GIF (*.jpg *.jpeg *.bmp *.gif);;All pictures (*.jpg *.jpeg *.jpe *.jfif *.bmp *.dib *.gif *.png *.heic *.heif *.hif *.avif *.tif *.tiff *.webp)</source>
        <translation>JPEG BMP GIF (*.jpg *.jpeg *.bmp *.gif);;Alle Bilder (*.jpg *.jpeg *.jpe *.jfif *.bmp *.dib *.gif *.png *.heic *.heif *.hif *.avif *.tif *.tiff *.webp)</translation>
    </message>
    <message>
        <source>Would you like this software to open the folder where these sample files are stored (so that you can view them before working with them)?</source>
        <translation>Soll das Programm den Ordner öffnen, in dem diese Beispieldateien liegen (damit Sie sie ansehen können, bevor Sie mit ihnen arbeiten)?</translation>
    </message>
    <message>
        <source>Enter file extension to load:</source>
        <translation>Dateiendung der zu ladenden Dateien:</translation>
    </message>
    <message>
        <source>(* for all files, txt for all txt files, doc for all doc files, etc.)</source>
        <translation>(* für alle Dateien, txt für alle txt-Dateien, doc für alle doc-Dateien usw.)</translation>
    </message>
    <message>
        <source>These could not be read and were skipped:</source>
        <translation>Diese konnten nicht gelesen werden und wurden übersprungen:</translation>
    </message>
    <message numerus="yes">
        <source>... and %n more.</source>
        <translation>
            <numerusform>... und %n weiterer.</numerusform>
            <numerusform>... und %n weitere.</numerusform>
        </translation>
    </message>
    <message>
        <source>Please select folder:</source>
        <translation>Bitte wählen Sie einen Ordner:</translation>
    </message>
    <message>
        <source>Cannot open the folder &quot;%1&quot;.</source>
        <translation>Der Ordner „%1“ kann nicht geöffnet werden.</translation>
    </message>
</context>
<context>
    <name>qw::ImageListModel</name>
    <message>
        <source>Image File(s)</source>
        <translation>Bilddatei(en)</translation>
    </message>
</context>
<context>
    <name>qw::JoinController</name>
    <message>
        <source>No files added.</source>
        <translation>Keine Dateien hinzugefügt.</translation>
    </message>
    <message numerus="yes">
        <source>... and %n more.</source>
        <translation>
            <numerusform>... und %n weiterer.</numerusform>
            <numerusform>... und %n weitere.</numerusform>
        </translation>
    </message>
    <message>
        <source>Saved as %1</source>
        <translation>Gespeichert als %1</translation>
    </message>
    <message>
        <source>Saved as:</source>
        <translation>Gespeichert als:</translation>
    </message>
    <message>
        <source>Done.</source>
        <translation>Fertig.</translation>
    </message>
    <message>
        <source>More errors in this join (%1):</source>
        <translation>Weitere Fehler bei diesem Zusammenfügen (%1):</translation>
    </message>
</context>
<context>
    <name>qw::ListCommands</name>
    <message>
        <source>Sort by Name</source>
        <translation>Nach Name sortieren</translation>
    </message>
    <message>
        <source>Sort by Date Taken</source>
        <translation>Nach Aufnahmedatum sortieren</translation>
    </message>
    <message>
        <source>Reverse Order</source>
        <translation>Reihenfolge umkehren</translation>
    </message>
    <message>
        <source>Remove Duplicates</source>
        <translation>Doppelte entfernen</translation>
    </message>
    <message>
        <source>Open Containing Folder</source>
        <translation>Enthaltenden Ordner öffnen</translation>
    </message>
    <message>
        <source>Undo</source>
        <translation>Rückgängig</translation>
    </message>
    <message>
        <source>Redo</source>
        <translation>Wiederherstellen</translation>
    </message>
    <message>
        <source>The folder &quot;%1&quot; does not exist.</source>
        <translation>Der Ordner „%1“ existiert nicht.</translation>
    </message>
    <message>
        <source>Cannot open the folder &quot;%1&quot;.</source>
        <translation>Der Ordner „%1“ kann nicht geöffnet werden.</translation>
    </message>
</context>
<context>
    <name>qw::MainWindow</name>
    <message>
        <source>Help</source>
        <translation>Hilfe</translation>
    </message>
    <message>
        <source>Move Up</source>
        <translation>Nach oben</translation>
    </message>
    <message>
        <source>Move Down</source>
        <translation>Nach unten</translation>
    </message>
    <message>
        <source>Add Image File(s)</source>
        <translation>Bilddatei(en) hinzufügen</translation>
    </message>
    <message>
        <source>Add All Image File(s) In Folder</source>
        <translation>Alle Bilddateien eines Ordners</translation>
    </message>
    <message>
        <source>Clear List</source>
        <translation>Liste leeren</translation>
    </message>
    <message>
        <source>Load Sample/Example Files</source>
        <translation>Beispieldateien laden</translation>
    </message>
    <message>
        <source>Picture Formation</source>
        <translation>Anordnung der Bilder</translation>
    </message>
    <message>
        <source>Left and right (horizontal)</source>
        <translation>Links und rechts (waagerecht)</translation>
    </message>
    <message>
        <source>Up and down (vertical)</source>
        <translation>Oben und unten (senkrecht)</translation>
    </message>
    <message>
        <source>Join Images As..</source>
        <translation>Bilder zusammenfügen als ...</translation>
    </message>
    <message>
        <source>Full-sized</source>
        <translation>In voller Größe</translation>
    </message>
    <message>
        <source>Reduced-size:</source>
        <translation>Verkleinert:</translation>
    </message>
    <message>
        <source>Save Results To This Folder</source>
        <translation>Ergebnisse in diesem Ordner speichern</translation>
    </message>
    <message>
        <source>Start Joining</source>
        <translation>Zusammenfügen starten</translation>
    </message>
    <message>
        <source>Drag and drop files here. Double-click item to remove it. Move bar to right and out of window to reveal full names.</source>
        <translation>Dateien hierher ziehen und ablegen. Doppelklick auf einen Eintrag entfernt ihn. Den Spaltenrand nach rechts aus dem Fenster ziehen, um ganze Namen zu sehen.</translation>
    </message>
    <message>
        <source>Image File(s)</source>
        <translation>Bilddatei(en)</translation>
    </message>
    <message>
        <source>The pictures to join, in order. Delete removes the selected one; the Menu key or Shift+F10 opens the list&apos;s menu.</source>
        <translation>Die zusammenzufügenden Bilder in ihrer Reihenfolge. Entf entfernt das gewählte; die Menütaste oder Umschalt+F10 öffnet das Menü der Liste.</translation>
    </message>
    <message>
        <source>Browse for the output folder</source>
        <translation>Ausgabeordner wählen</translation>
    </message>
    <message>
        <source>Reduced size in percent</source>
        <translation>Verkleinerte Größe in Prozent</translation>
    </message>
    <message>
        <source>Progress Bar</source>
        <translation>Fortschrittsbalken</translation>
    </message>
</context>
<context>
    <name>qw::OutputFolder</name>
    <message>
        <source>Please select folder:</source>
        <translation>Bitte wählen Sie einen Ordner:</translation>
    </message>
    <message>
        <source>If the software does not produce results, you may need to download and install the latest .NET Framework found at: </source>
        <translation>Wenn das Programm keine Ergebnisse liefert, müssen Sie eventuell das neueste .NET Framework herunterladen und installieren: </translation>
    </message>
    <message>
        <source>Questions? Please contact Team Marrowby at </source>
        <translation>Fragen? Bitte wenden Sie sich an das Team Marrowby unter </translation>
    </message>
</context>
<context>
    <name>qw::Splash</name>
    <message>
        <source>Hide this at next startup</source>
        <translation>Beim nächsten Start nicht mehr zeigen</translation>
    </message>
</context>
</TS>
