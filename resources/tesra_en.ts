<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="fr">
<context>
    <name>FenPrinc</name>
    <message>
        <source>encore environ %L1 min</source>
        <translation>about %L1 min left</translation>
    </message>
    <message>
        <source>encore environ %L1 s</source>
        <translation>about %L1 s left</translation>
    </message>
    <message>
        <source>non analysé</source>
        <translation>not analysed</translation>
    </message>
    <message>
        <source>Dossier pas encore analysé</source>
        <translation>Folder not analysed yet</translation>
    </message>
    <message>
        <source>Dossier %L1 sur %L2 : %L3 / %L4 images</source>
        <translation>Folder %L1 of %L2: %L3 / %L4 pictures</translation>
    </message>
    <message>
        <source>A&amp;nalyser les dossiers non analysés</source>
        <translation>A&amp;nalyse the folders not analysed</translation>
    </message>
    <message numerus="yes">
        <source>Analyse annulée : %n dossiers restent à analyser (menu de la liste : « Analyser les dossiers non analysés »).</source>
        <translation>
            <numerusform>Analysis cancelled: %n folder is left to analyse (the list&apos;s menu: “Analyse the folders not analysed”).</numerusform>
            <numerusform>Analysis cancelled: %n folders are left to analyse (the list&apos;s menu: “Analyse the folders not analysed”).</numerusform>
        </translation>
    </message>
    <message>
        <source>%1 : %2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>Méthode…</source>
        <translation>Method…</translation>
    </message>
    <message>
        <source>Méthode de placement des carreaux (Classique ou Ressemblance), rapprochement des couleurs et limites d&apos;utilisation des photos.</source>
        <translation>How tiles are placed (Classic or Likeness), colour pull and photo use limits.</translation>
    </message>
    <message>
        <source>Ressemblance : PSNR %1 dB, SSIM %2 ; photos utilisées : %3 ; utilisations au plus : %4 ; copies plus proches que la distance : %5</source>
        <translation>Likeness: PSNR %1 dB, SSIM %2; photos used: %3; largest use count: %4; copies closer than the distance: %5</translation>
    </message>
    <message>
        <source>Impression…</source>
        <translation>Print…</translation>
    </message>
    <message>
        <source>Taille de la mosaïque sur le papier, résolution, taille des carreaux imprimés et format du fichier (JPEG, PNG, TIFF).</source>
        <translation>The mosaic's size on paper, the resolution, the printed tile size and the file format (JPEG, PNG, TIFF).</translation>
    </message>
    <message>
        <source>Exportation web impossible</source>
        <translation>Cannot make the web page</translation>
    </message>
    <message>
        <source>La page web montre le fichier de la mosaïque lui-même, et les navigateurs n'affichent pas le TIFF : choisissez JPEG ou PNG dans la fenêtre d'impression, ou décochez « Exportation web ».</source>
        <translation>The web page shows the mosaic's file itself, and browsers do not display TIFF: choose JPEG or PNG in the print window, or untick “Web export”.</translation>
    </message>
    <message>
        <source>Impression impossible</source>
        <translation>Cannot print at this size</translation>
    </message>
    <message>
        <source>po</source>
        <translation>in</translation>
    </message>
    <message>
        <source>cm</source>
        <translation>cm</translation>
    </message>
    <message>
        <source>%1 x %2 %3</source>
        <translation>%1 x %2 %3</translation>
    </message>
    <message>
        <source>%1 à %2 dpi, carreaux de %3 cm</source>
        <translation>%1 at %2 dpi, tiles of %3 cm</translation>
    </message>
    <message>
        <source>Des carreaux de moins de 1 cm sur le papier se reconnaissent mal.</source>
        <translation>Tiles under 1 cm on paper are hard to recognise.</translation>
    </message>
    <message>
        <source>La mosaïque imprimée : sa taille sur le papier, sa résolution et la taille d'un carreau.</source>
        <translation>The printed mosaic: its size on paper, its resolution and the size of one tile.</translation>
    </message>
    <message>
        <source>Remplacer la mosaïque ?</source>
        <translation>Replace the mosaic?</translation>
    </message>
    <message>
        <source>La mosaïque %1 existe déjà.</source>
        <translation>The mosaic %1 already exists.</translation>
    </message>
    <message>
        <source>La remplacer, ou garder les deux (la nouvelle s'appellera %1) ?</source>
        <translation>Replace it, or keep both (the new one will be named %1)?</translation>
    </message>
    <message>
        <source>Remplacer</source>
        <translation>Replace</translation>
    </message>
    <message>
        <source>Garder les deux</source>
        <translation>Keep both</translation>
    </message>
    <message>
        <source>Annuler</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Enregistrement de la mosaïque.</source>
        <translation>Saving the mosaic.</translation>
    </message>
    <message>
        <source>Rendu annulé</source>
        <translation>Render cancelled</translation>
    </message>
    <message>
        <source>Image à transformer :</source>
        <translation>Picture to turn into a mosaic:</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Deux modes de mosaïque sont disponibles :&lt;/p&gt;&lt;ul&gt;&lt;li&gt;&lt;b&gt;Fixe :&lt;/b&gt; les carreaux ont tous la même taille ;&lt;/li&gt;&lt;li&gt;&lt;b&gt;Variable :&lt;/b&gt; il y a autant de tailles de carreaux que de passes.&lt;/li&gt;&lt;/ul&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Two mosaic modes are available:&lt;/p&gt;&lt;ul&gt;&lt;li&gt;&lt;b&gt;Fixed:&lt;/b&gt; all the tiles have the same size;&lt;/li&gt;&lt;li&gt;&lt;b&gt;Adaptive:&lt;/b&gt; there are as many tile sizes as passes.&lt;/li&gt;&lt;/ul&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Tailles des carreaux :</source>
        <translation>Tile sizes:</translation>
    </message>
    <message>
        <source>Fixe</source>
        <translation>Fixed</translation>
    </message>
    <message>
        <source>Variable</source>
        <translation>Adaptive</translation>
    </message>
    <message>
        <source>          Bibliothèque des carreaux de mosaïque</source>
        <translation>          Library of mosaic tiles</translation>
    </message>
    <message>
        <source>Ajouter un répertoire</source>
        <translation>Add folder</translation>
    </message>
    <message>
        <source>Supprimer un répertoire</source>
        <translation>Remove folder</translation>
    </message>
    <message>
        <source>Informations</source>
        <translation>Information</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Résolution de l&apos;image finale en mégapixels. C&apos;est aussi une indication du temps de calcul : plus la résolution est grande, plus les calculs seront longs.&lt;br/&gt;Une résolution entre 1 Mpx et 100 Mpx semble adaptée à la plupart des cas.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Resolution of the final image in megapixels. It also gives an idea of the computing time: the higher the resolution, the longer the computation.&lt;br/&gt;A resolution between 1 MP and 100 MP seems right for most cases.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Résolution de l&apos;image finale :</source>
        <translation>Final image resolution:</translation>
    </message>
    <message>
        <source>Nombre de carreaux :</source>
        <translation>Number of tiles:</translation>
    </message>
    <message>
        <source>Paramètres avancés</source>
        <translation>Advanced settings</translation>
    </message>
    <message>
        <source>Configuration de la mosaïque</source>
        <translation>Mosaic settings</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Permet de fixer la taille des blocs qui seront analysés dans l&apos;image de référence.&lt;/p&gt;&lt;p&gt;Plus cette valeur est petite, plus l&apos;image finale sera précise (et grande).&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Sets the size of the blocks that are analysed in the reference picture.&lt;/p&gt;&lt;p&gt;The smaller this value, the more detailed (and larger) the final image.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Taille des blocs</source>
        <translation>Block size</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Fixe le nombre de passes. Ceci détermine le nombre de tailles de carreaux différentes au sein d&apos;une même mosaïque.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Sets the number of passes, that is the number of different tile sizes within one mosaic.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Nombre de passes</source>
        <translation>Number of passes</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Redimensionne les carreaux de mosaïque constituant l&apos;image finale.&lt;/p&gt;&lt;p&gt;Baisser cette valeur permet d&apos;obtenir une image finale moins grande et de réduire le temps de traitement.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Resizes the mosaic tiles that make up the final image.&lt;/p&gt;&lt;p&gt;Lowering this value gives a smaller final image and a shorter processing time.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Taille des carreaux</source>
        <translation>Tile size</translation>
    </message>
    <message>
        <source> px</source>
        <translation> px</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Permet de fixer la dimension des bordures, c&apos;est-à-dire l&apos;espace séparant deux carreaux de mosaïque.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Sets the width of the borders, that is the space between two mosaic tiles.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Largeur des bordures</source>
        <translation>Border width</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Permet de fixer la distance minimale séparant deux carreaux identiques.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Sets the minimum distance between two identical tiles.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Distance minimale entre deux carreaux identiques</source>
        <translation>Minimum distance between two identical tiles</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Permet de fixer le ratio des dimensions des carreaux. Ceci correspond au rapport entre la largeur et la hauteur des carreaux.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Sets the aspect ratio of the tiles, that is the ratio of their width to their height.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Ratio des carreaux</source>
        <translation>Tile aspect ratio</translation>
    </message>
    <message>
        <source>Modification des carreaux</source>
        <translation>Tile adjustments</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Vous pouvez choisir quels types de transformation (symétrie, rotation) seront appliqués aux carreaux de mosaïque afin de correspondre davantage à l&apos;image de référence.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;You can choose which kinds of transformation (mirroring, rotation) are applied to the mosaic tiles so that they match the reference picture more closely.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Ajustement de l&apos;orientation des carreaux</source>
        <translation>Tile orientation</translation>
    </message>
    <message>
        <source>Aucune</source>
        <translation>None</translation>
    </message>
    <message>
        <source>Miroir</source>
        <translation>Mirror</translation>
    </message>
    <message>
        <source>Toutes</source>
        <translation>All</translation>
    </message>
    <message>
        <source>Modification des couleurs des carreaux</source>
        <translation>Tile colour adjustment</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Vous pouvez choisir à quel niveau les couleurs des carreaux de mosaïque pourront être modifiées afin de correspondre davantage à l&apos;image de référence.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;You can choose how far the colours of the mosaic tiles may be changed so that they match the reference picture more closely.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Peu</source>
        <translation>Low</translation>
    </message>
    <message>
        <source>Moyen</source>
        <translation>Medium</translation>
    </message>
    <message>
        <source>Max</source>
        <translation>Max</translation>
    </message>
    <message>
        <source>Exportation web</source>
        <translation>Web export</translation>
    </message>
    <message>
        <source>Exportation web zoomable</source>
        <translation>Zoomable web export</translation>
    </message>
    <message>
        <source>Lancer</source>
        <translation>Launch</translation>
    </message>
    <message>
        <source>Return</source>
        <translation>Return</translation>
    </message>
    <message>
        <source>&amp;Fichier</source>
        <translation>&amp;File</translation>
    </message>
    <message>
        <source>&amp;Nouvelle image à transformer</source>
        <translation>&amp;New picture to turn into a mosaic</translation>
    </message>
    <message>
        <source>&amp;Ajouter un répertoire de carreaux de mosaïque</source>
        <translation>&amp;Add a folder of mosaic tiles</translation>
    </message>
    <message>
        <source>&amp;Quitter</source>
        <translation>&amp;Quit</translation>
    </message>
    <message>
        <source>&amp;Options</source>
        <translation>&amp;Settings</translation>
    </message>
    <message>
        <source>&amp;Préférences</source>
        <translation>&amp;Preferences</translation>
    </message>
    <message>
        <source>À &amp;propos</source>
        <translation>&amp;About</translation>
    </message>
    <message>
        <source>Répertoire</source>
        <translation>Folder</translation>
    </message>
    <message>
        <source>Nombre d&apos;images</source>
        <translation>Number of pictures</translation>
    </message>
    <message>
        <source>Sélectionner un dossier</source>
        <translation>Select a folder</translation>
    </message>
    <message>
        <source>Répertoire déjà ajouté</source>
        <translation>Folder already added</translation>
    </message>
    <message>
        <source>Ce répertoire a déjà été ajouté.</source>
        <translation>This folder has already been added.</translation>
    </message>
    <message>
        <source>Analyse des images de « %1 » : %L2 / %L3</source>
        <translation>Analysing the pictures of “%1”: %L2 / %L3</translation>
    </message>
    <message>
        <source>Inclure les sous-dossiers</source>
        <translation>Include subfolders</translation>
    </message>
    <message>
        <source>Inclure aussi les images des sous-dossiers de %1 ?</source>
        <translation>Also include the pictures of the subfolders of %1?</translation>
    </message>
    <message>
        <source>L&apos;index de la bibliothèque n&apos;est pas disponible : les images sont gardées en mémoire.</source>
        <translation>The library index is not available: pictures are kept in memory.</translation>
    </message>
    <message>
        <source>&amp;Supprimer le répertoire</source>
        <translation>&amp;Remove folder</translation>
    </message>
    <message>
        <source>&amp;Ajouter un répertoire</source>
        <translation>&amp;Add folder</translation>
    </message>
    <message>
        <source>Ouvrir</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>Images (*.png *.jpg *.jpeg *.bmp)</source>
        <translation>Pictures (*.png *.jpg *.jpeg *.bmp)</translation>
    </message>
    <message>
        <source>Chargement de l&apos;image de référence…</source>
        <translation>Loading the reference picture…</translation>
    </message>
    <message>
        <source>Image illisible</source>
        <translation>Unreadable picture</translation>
    </message>
    <message>
        <source>L&apos;image de référence ne peut pas être lue.</source>
        <translation>The reference picture cannot be read.</translation>
    </message>
    <message>
        <source>Création de la mosaïque.</source>
        <translation>Making the mosaic.</translation>
    </message>
    <message>
        <source>Échec du rendu</source>
        <translation>Render failed</translation>
    </message>
    <message>
        <source>La mosaïque n&apos;a pas pu être créée.</source>
        <translation>The mosaic could not be created.</translation>
    </message>
    <message>
        <source>L&apos;image finale a été enregistrée dans %1</source>
        <translation>The final image was saved in %1</translation>
    </message>
    <message>
        <source>Enregistrement impossible</source>
        <translation>Cannot save</translation>
    </message>
    <message>
        <source>L&apos;image finale n&apos;a pas pu être enregistrée sous %1.</source>
        <translation>The final image could not be saved as %1.</translation>
    </message>
    <message>
        <source>Page web non écrite</source>
        <translation>Web page not written</translation>
    </message>
    <message>
        <source>La page web n&apos;a pas pu être écrite.</source>
        <translation>The web page could not be written.</translation>
    </message>
    <message>
        <source>Paramètres non enregistrés</source>
        <translation>Settings not saved</translation>
    </message>
    <message>
        <source>Les paramètres n&apos;ont pas pu être enregistrés dans %1.</source>
        <translation>The settings could not be saved in %1.</translation>
    </message>
    <message>
        <source>Le fichier de paramètres %1 ne peut pas être utilisé : %2

Tesra fonctionne avec les paramètres par défaut et n&apos;enregistrera rien.</source>
        <translation>The settings file %1 cannot be used: %2

Tesra runs with the default settings and will save nothing.</translation>
    </message>
    <message>
        <source>Dossier introuvable</source>
        <translation>Folder not found</translation>
    </message>
    <message>
        <source>Dossier illisible (permission refusée)</source>
        <translation>Folder cannot be read (permission denied)</translation>
    </message>
    <message numerus="yes">
        <source>%n images tronquées, utilisées telles qu&apos;elles se décodent : %1</source>
        <translation>
            <numerusform>%n picture cut short, used as it decodes: %1</numerusform>
            <numerusform>%n pictures cut short, used as they decode: %1</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n images illisibles pour l&apos;instant, laissées de côté : %1</source>
        <translation>
            <numerusform>%n picture that cannot be read now, left out: %1</numerusform>
            <numerusform>%n pictures that cannot be read now, left out: %1</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n images illisibles au moment du rendu, laissées de côté : %1</source>
        <translation>
            <numerusform>%n picture that could not be read for the render, left out: %1</numerusform>
            <numerusform>%n pictures that could not be read for the render, left out: %1</numerusform>
        </translation>
    </message>
    <message>
        <source>%1 : le fichier s&apos;arrête avant la fin de l&apos;image (copie ou téléchargement interrompu ?).</source>
        <translation>%1: the file ends before the picture does (an interrupted copy or download?).</translation>
    </message>
    <message numerus="yes">
        <source>La taille des carreaux a été automatiquement ajustée à %1 px pour que %n passes soient possibles.</source>
        <translation>
            <numerusform>The tile size was automatically adjusted to %1 px so that %n pass is possible.</numerusform>
            <numerusform>The tile size was automatically adjusted to %1 px so that %n passes are possible.</numerusform>
        </translation>
    </message>
    <message>
        <source>Taille des plus gros carreaux</source>
        <translation>Size of the largest tiles</translation>
    </message>
    <message>
        <source>%1 Mpx</source>
        <translation>%1 MP</translation>
    </message>
    <message>
        <source>entre %1 et %2</source>
        <translation>between %1 and %2</translation>
    </message>
    <message>
        <source>Le dossier de destination %1 n&apos;existe pas.</source>
        <translation>The output folder %1 does not exist.</translation>
    </message>
    <message>
        <source>Images dans le dossier lui-même : %1
Images dans ses sous-dossiers : %2</source>
        <translation>Pictures in the folder itself: %1
Pictures in its subfolders: %2</translation>
    </message>
    <message>
        <source>Dossier déjà compris</source>
        <translation>Folder already included</translation>
    </message>
    <message>
        <source>%1 est déjà dans la bibliothèque avec les sous-dossiers de %2 : il n&apos;est pas ajouté une seconde fois.</source>
        <translation>%1 is already in the library with the subfolders of %2: it is not added a second time.</translation>
    </message>
    <message>
        <source>Analyse annulée : %1 n&apos;est pas ajouté.</source>
        <translation>Analysis cancelled: %1 is not added.</translation>
    </message>
    <message>
        <source>Sa page web %1 sera supprimée si vous la remplacez : cette mosaïque est faite sans exportation web.</source>
        <translation>Its web page %1 will be deleted if you replace it: this mosaic is made without web export.</translation>
    </message>
    <message>
        <source>L&apos;ancienne page web %1 n&apos;a pas pu être supprimée.</source>
        <translation>The earlier web page %1 could not be deleted.</translation>
    </message>
    <message>
        <source>Création de la mosaïque</source>
        <translation>Making the mosaic</translation>
    </message>
    <message>
        <source>Analyse de la bibliothèque</source>
        <translation>Analysing the library</translation>
    </message>
</context>
<context>
    <name>APropos</name>
    <message>
        <source>À propos de Tesra</source>
        <translation>About Tesra</translation>
    </message>
    <message>
        <source>Copyright © Tesra. Tous droits réservés.</source>
        <translation>Copyright © Tesra. All rights reserved.</translation>
    </message>
    <message>
        <source>Site :</source>
        <translation>Website:</translation>
    </message>
    <message>
        <source>Page Facebook :</source>
        <translation>Facebook page:</translation>
    </message>
    <message>
        <source>Vous avez réalisé x rendus de mosaïque</source>
        <translation>You have made x mosaics</translation>
    </message>
    <message numerus="yes">
        <source>Vous avez réalisé %Ln rendus de mosaïque.</source>
        <translation>
            <numerusform>You have made %Ln mosaic.</numerusform>
            <numerusform>You have made %Ln mosaics.</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>FenExplicationExportWeb</name>
    <message>
        <source>Présentation de l&apos;exportation web</source>
        <translation>Overview of the web export</translation>
    </message>
    <message>
        <source>L&apos;exportation web est une fonctionnalité qui permet d&apos;apporter davantage d&apos;interactivité avec l&apos;utilisateur. À l&apos;aide des technologies du Web, l&apos;utilisateur est invité à sélectionner les carreaux de mosaïque composant l&apos;image afin d&apos;afficher un carreau individuellement, en grand format.</source>
        <translation>Web export is a feature that makes your mosaic interactive for its viewers. Using web technologies, the viewer is invited to select the mosaic tiles that make up the picture to see one tile on its own, enlarged.</translation>
    </message>
    <message>
        <source>Vous pourrez profiter de votre mosaïque au format web en vous rendant dans le même répertoire que l&apos;image finale créée : un fichier HTML du même nom que la mosaïque s&apos;y trouve. La page fonctionne sans connexion internet : tout ce qu&apos;elle utilise se trouve dans la page elle-même et dans les images de votre ordinateur.</source>
        <translation>To enjoy your mosaic as a web page, go to the folder of the final image: an HTML file with the same name as the mosaic is there. The page works without an internet connection: everything it uses is in the page itself and in the pictures on your computer.</translation>
    </message>
    <message>
        <source>Pour partager la mosaïque, cochez « Exportation web zoomable » : le dossier NOM_Mosaic_web, à côté de la mosaïque, contient la page index.html, la mosaïque à toutes les échelles, une petite copie de chaque photo et la visionneuse. Envoyez-le compressé (zip) ou copiez-le tel quel sur un site web.</source>
        <translation>To share the mosaic, tick “Zoomable web export”: the folder NAME_Mosaic_web, beside the mosaic, holds the page index.html, the mosaic at every scale, a small copy of every photo and the viewer. Send it zipped or copy it as it is to a web site.</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Un exemple est visible sur ce lien.</source>
        <translation>An example can be seen at this link.</translation>
    </message>
</context>
<context>
    <name>FenInfoConnexion</name>
    <message>
        <source>Autorisation de connexion</source>
        <translation>Connection approval</translation>
    </message>
    <message>
        <source>Afin d&apos;améliorer le développement de Tesra, le logiciel envoie des statistiques d&apos;utilisation complètement anonymes. Vous avez toutefois la possibilité d&apos;empêcher l&apos;envoi de ces données.</source>
        <translation>To help improve Tesra, the program sends completely anonymous usage statistics. You can, however, prevent this data from being sent.</translation>
    </message>
    <message>
        <source>Autoriser l&apos;envoi de statistiques anonymes</source>
        <translation>Allow sending anonymous statistics</translation>
    </message>
    <message>
        <source>Veuillez noter que Tesra vérifie à chaque démarrage si de nouvelles versions sont disponibles.</source>
        <translation>Please note that Tesra checks at every start whether newer versions are available.</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>FenPreview</name>
    <message>
        <source>Visualisation de la mosaïque</source>
        <translation>Mosaic preview</translation>
    </message>
    <message>
        <source>&amp;Comparer avec le rendu de mosaïque précédent</source>
        <translation>&amp;Compare with the previous mosaic</translation>
    </message>
    <message>
        <source>Ctrl+Z</source>
        <translation>Ctrl+Z</translation>
    </message>
    <message>
        <source>Aucune image</source>
        <translation>No picture</translation>
    </message>
</context>
<context>
    <name>InviteNewVersion</name>
    <message>
        <source>Téléchargez la nouvelle version de Tesra</source>
        <translation>Download the new version of Tesra</translation>
    </message>
    <message>
        <source>Version actuelle :</source>
        <translation>Current version:</translation>
    </message>
    <message>
        <source>Une version plus récente est en ligne. Appuyez sur Ouvrir pour vous rendre sur la page de téléchargement et profitez des nouvelles fonctionnalités.</source>
        <translation>A newer version is online. Click Open to go to the download page and enjoy the new features.</translation>
    </message>
</context>
<context>
    <name>Pref</name>
    <message>
        <source>Préférences</source>
        <translation>Preferences</translation>
    </message>
    <message>
        <source>Emplacement de sauvegarde de l&apos;image finale</source>
        <translation>Where to save the final image</translation>
    </message>
    <message>
        <source>Sauvegarder à côté de l&apos;image de référence</source>
        <translation>Save in the reference picture&apos;s folder</translation>
    </message>
    <message>
        <source>Sauvegarder dans un dossier personnalisé :</source>
        <translation>Save in another folder:</translation>
    </message>
    <message>
        <source>Autoriser l&apos;envoi de statistiques d&apos;utilisation anonymes</source>
        <translation>Allow sending anonymous usage statistics</translation>
    </message>
    <message>
        <source>Sélectionner un dossier</source>
        <translation>Select a folder</translation>
    </message>
    <message>
        <source>Chemin vide</source>
        <translation>Empty path</translation>
    </message>
    <message>
        <source>Le chemin spécifié est vide.</source>
        <translation>The path given is empty.</translation>
    </message>
    <message>
        <source>Modifications annulées</source>
        <translation>Changes cancelled</translation>
    </message>
    <message>
        <source>Vos modifications ne seront pas prises en compte.</source>
        <translation>Your changes will not be applied.</translation>
    </message>
    <message>
        <source>Vider l&apos;index</source>
        <translation>Empty the index</translation>
    </message>
    <message>
        <source>Index de la bibliothèque : %1</source>
        <translation>Library index: %1</translation>
    </message>
    <message>
        <source>Vider l&apos;index de la bibliothèque ? Les images de chaque dossier seront de nouveau analysées en entier.</source>
        <translation>Empty the library index? The pictures of every folder will be analysed in full again.</translation>
    </message>
    <message>
        <source>L&apos;index n&apos;a pas pu être vidé.</source>
        <translation>The index could not be emptied.</translation>
    </message>
    <message>
        <source>Carreaux de %1 × %2 : %3</source>
        <translation>Tiles of %1 × %2: %3</translation>
    </message>
    <message>
        <source>Aucune image de carreau dans l&apos;index</source>
        <translation>No tile picture in the index</translation>
    </message>
    <message>
        <source>Taille maximale de l&apos;index :</source>
        <translation>Largest index size:</translation>
    </message>
    <message>
        <source>automatique</source>
        <translation>automatic</translation>
    </message>
    <message>
        <source> Mio</source>
        <translation> MiB</translation>
    </message>
    <message>
        <source>0 : automatique, le plus petit de 2 Gio et d&apos;un dixième de l&apos;espace libre du disque</source>
        <translation>0: automatic, the smaller of 2 GiB and a tenth of the disk&apos;s free space</translation>
    </message>
    <message>
        <source>Dossier introuvable</source>
        <translation>Folder not found</translation>
    </message>
    <message>
        <source>Le dossier %1 n&apos;existe pas. Choisissez un dossier existant.</source>
        <translation>The folder %1 does not exist. Choose an existing folder.</translation>
    </message>
</context>
<context>
    <name>ZoomPage</name>
    <message>
        <source>%1 : cette photo n&apos;a pas pu être incluse</source>
        <translation>%1: this photo could not be included</translation>
    </message>
</context>
<context>
    <name>ExportWeb</name>
    <message>
        <source>Mosaïque créée avec Tesra</source>
        <translation>Mosaic created with Tesra</translation>
    </message>
</context>
<context>
    <name>StartOptions</name>
    <message>
        <source>Le système refuse de créer des fils d'exécution (limite de processus ou de mémoire) : la fenêtre ne peut pas s'ouvrir.</source>
        <translation>The system refuses to create threads (a limit on processes or memory): the window cannot open.</translation>
    </message>
    <message>
        <source>Crée une mosaïque de photos à partir d'une image de référence et de dossiers de photos.</source>
        <translation>Makes a photo mosaic from a reference picture and folders of photos.</translation>
    </message>
    <message>
        <source>Affiche cette aide.</source>
        <translation>Displays this help.</translation>
    </message>
    <message>
        <source>Affiche la version.</source>
        <translation>Displays the version.</translation>
    </message>
    <message>
        <source>Lit et écrit settings.ini dans ce dossier, créé au besoin (par défaut : le dossier courant).</source>
        <translation>Reads and writes settings.ini in this folder, made when missing (default: the current folder).</translation>
    </message>
    <message>
        <source>dossier</source>
        <translation>folder</translation>
    </message>
    <message>
        <source>Lit et écrit settings.ini dans le dossier des données de l'application de l'utilisateur (%1), créé au besoin.</source>
        <translation>Reads and writes settings.ini in the user's application data folder (%1), made when missing.</translation>
    </message>
    <message>
        <source>image|dossier</source>
        <translation>picture|folder</translation>
    </message>
    <message>
        <source>Une image devient l'image de référence, un dossier est ajouté à la bibliothèque.</source>
        <translation>A picture becomes the reference picture, a folder is added to the library.</translation>
    </message>
    <message>
        <source>[image|dossier ...]</source>
        <translation>[picture|folder ...]</translation>
    </message>
    <message>
        <source>--settings-dir et --user-settings ne vont pas ensemble.</source>
        <translation>--settings-dir and --user-settings cannot be used together.</translation>
    </message>
    <message>
        <source>--settings-dir demande un nom de dossier.</source>
        <translation>--settings-dir needs a folder name.</translation>
    </message>
    <message>
        <source>Le dossier des paramètres %1 ne peut pas être créé.</source>
        <translation>The settings folder %1 cannot be made.</translation>
    </message>
    <message>
        <source>Un dossier qui ne contient aucune image lui-même est ajouté avec ses sous-dossiers.</source>
        <translation>A folder that holds no pictures itself is added with its subfolders.</translation>
    </message>
</context>
<context>
    <name>SettingsFile</name>
    <message>
        <source>c&apos;est un lien symbolique vers %1, qui n&apos;existe pas.</source>
        <translation>it is a symbolic link to %1, which does not exist.</translation>
    </message>
    <message>
        <source>c&apos;est un lien symbolique vers le dossier %1.</source>
        <translation>it is a symbolic link to the folder %1.</translation>
    </message>
    <message>
        <source>c&apos;est un dossier.</source>
        <translation>it is a folder.</translation>
    </message>
    <message>
        <source>c&apos;est un lien symbolique vers %1, qui n&apos;est pas un fichier ordinaire (tube nommé, périphérique ou socket).</source>
        <translation>it is a symbolic link to %1, which is not a regular file (named pipe, device or socket).</translation>
    </message>
    <message>
        <source>ce n&apos;est pas un fichier ordinaire (tube nommé, périphérique ou socket).</source>
        <translation>it is not a regular file (named pipe, device or socket).</translation>
    </message>
    <message>
        <source>le fichier ne peut pas être lu (permission refusée).</source>
        <translation>the file cannot be read (permission denied).</translation>
    </message>
</context>
<context>
    <name>ErrorText</name>
    <message>
        <source>%1 x %2 %3</source>
        <translation>%1 x %2 %3</translation>
    </message>
    <message>
        <source>po</source>
        <translation>in</translation>
    </message>
    <message>
        <source>cm</source>
        <translation>cm</translation>
    </message>
    <message>
        <source>%1 est un dossier, pas un fichier image.</source>
        <translation>%1 is a folder, not a picture file.</translation>
    </message>
    <message>
        <source>%1 n'est pas un fichier ordinaire (un périphérique, un tube ou une socket).</source>
        <translation>%1 is not a regular file (a device, a FIFO or a socket).</translation>
    </message>
    <message>
        <source>L'image %1 de %2 x %3 pixels dépasse la limite de décodage de %4 Mio.</source>
        <translation>The picture %1 of %2 x %3 pixels is over the decoding limit of %4 MiB.</translation>
    </message>
    <message>
        <source>Le format d'impression %1 n'est pas valable : chaque côté doit être une longueur positive.</source>
        <translation>The print size %1 is not valid: each side must be a positive length.</translation>
    </message>
    <message>
        <source>La résolution de %1 dpi n'est pas acceptée : elle doit aller de %2 à %3 dpi.</source>
        <translation>A resolution of %1 dpi is not accepted: it must be from %2 to %3 dpi.</translation>
    </message>
    <message>
        <source>Un carreau de %1 cm à %2 dpi ferait moins d'un pixel.</source>
        <translation>A tile of %1 cm at %2 dpi would be less than one pixel.</translation>
    </message>
    <message>
        <source>Un carreau de %1 cm ne tient pas dans une impression de %2 : choisissez des carreaux plus petits.</source>
        <translation>A tile of %1 cm does not fit in a print of %2: choose smaller tiles.</translation>
    </message>
    <message>
        <source>Une impression de %1 à %2 dpi ferait %3 x %4 pixels : ce type de fichier ne peut dépasser %5 pixels de côté.</source>
        <translation>A print of %1 at %2 dpi would be %3 x %4 pixels: this file type holds at most %5 pixels a side.</translation>
    </message>
    <message>
        <source>Une impression de %1 demande %2 carreaux de côté, mais l'image de référence de %4 x %5 pixels n'en donne que %3 au plus : choisissez des carreaux plus grands ou un format plus petit.</source>
        <translation>A print of %1 needs %2 tiles along its side, but the reference picture of %4 x %5 pixels gives at most %3: choose larger tiles or a smaller print size.</translation>
    </message>
    <message>
        <source>La mosaïque ferait %1 x %2 pixels : une image %4 ne peut dépasser %3 pixels de côté.</source>
        <translation>The mosaic would be %1 x %2 pixels: a %4 picture holds at most %3 pixels a side.</translation>
    </message>
    <message>
        <source>Rendu annulé</source>
        <translation>Render cancelled</translation>
    </message>
    <message>
        <source>Le fichier %1 n'existe pas.</source>
        <translation>The file %1 does not exist.</translation>
    </message>
    <message>
        <source>L'image %1 ne peut pas être lue.</source>
        <translation>The picture %1 cannot be read.</translation>
    </message>
    <message>
        <source>L'image de référence %1 n'existe plus.</source>
        <translation>The reference picture %1 no longer exists.</translation>
    </message>
    <message>
        <source>L'image de référence %1 ne peut plus être lue.</source>
        <translation>The reference picture %1 can no longer be read.</translation>
    </message>
    <message>
        <source>L'image de référence %1 a changé : elle faisait %2 x %3 pixels, elle en fait maintenant %4 x %5.</source>
        <translation>The reference picture %1 has changed: it was %2 x %3 pixels, it is now %4 x %5.</translation>
    </message>
    <message>
        <source>Le rapport des carreaux %1 n'est pas un nombre positif.</source>
        <translation>The tile ratio %1 is not a positive number.</translation>
    </message>
    <message>
        <source>Aucune image de référence (sa taille est de %1 x %2 pixels).</source>
        <translation>No reference picture (its size is %1 x %2 pixels).</translation>
    </message>
    <message>
        <source>La bordure de %1 pixels est négative.</source>
        <translation>The border of %1 pixels is negative.</translation>
    </message>
    <message>
        <source>Les carreaux variables demandent au moins une passe (%1 demandée).</source>
        <translation>Variable tiles need at least one pass (%1 asked).</translation>
    </message>
    <message>
        <source>Les blocs de %1 pixels de haut et %2 de large de la passe %3 sont trop petits : il leur faut au moins 4 pixels dans chaque sens.</source>
        <translation>The blocks of %1 pixels high and %2 wide in pass %3 are too small: they need at least 4 pixels each way.</translation>
    </message>
    <message>
        <source>Les carreaux de %1 x %2 pixels de la passe %3 sont trop petits : il leur faut au moins 4 pixels dans chaque sens.</source>
        <translation>The tiles of %1 x %2 pixels in pass %3 are too small: they need at least 4 pixels each way.</translation>
    </message>
    <message>
        <source>L'image de référence de %1 x %2 pixels est plus petite qu'un bloc de %3 x %4 pixels.</source>
        <translation>The reference picture of %1 x %2 pixels is smaller than one block of %3 x %4 pixels.</translation>
    </message>
    <message>
        <source>La mosaïque de %1 x %2 pixels est trop grande pour la mémoire disponible.</source>
        <translation>The mosaic of %1 x %2 pixels is too large for the memory available.</translation>
    </message>
    <message>
        <source>La mosaïque ferait %1 x %2 pixels : une image JPEG ne peut dépasser %3 pixels de côté.</source>
        <translation>The mosaic would be %1 x %2 pixels: a JPEG picture cannot exceed %3 pixels a side.</translation>
    </message>
    <message numerus="yes">
        <source>Les %1 images de la bibliothèque, utilisées au plus %n fois chacune, ne peuvent pas remplir les %2 blocs.</source>
        <translation>
            <numerusform>The library's %1 pictures, used at most once each, cannot fill the %2 blocks.</numerusform>
            <numerusform>The library's %1 pictures, used at most %n times each, cannot fill the %2 blocks.</numerusform>
        </translation>
    </message>
    <message>
        <source>La bibliothèque contient %1 images pour %2 blocs : elles ne peuvent pas toutes être utilisées.</source>
        <translation>The library holds %1 pictures for %2 blocks: they cannot all be used.</translation>
    </message>
    <message>
        <source>La bibliothèque ne contient aucune image utilisable.</source>
        <translation>The tile library holds no usable picture.</translation>
    </message>
    <message>
        <source>Le dossier de destination %1 n'existe pas et ne peut pas être créé.</source>
        <translation>The output folder %1 does not exist and cannot be created.</translation>
    </message>
    <message>
        <source>La destination %1 n'est pas un dossier.</source>
        <translation>The output %1 is not a folder.</translation>
    </message>
    <message>
        <source>Le dossier de destination %1 n'est pas accessible en écriture.</source>
        <translation>The output folder %1 is not writable.</translation>
    </message>
    <message>
        <source>La mosaïque n'a pas pu être enregistrée sous %1.</source>
        <translation>The mosaic could not be saved as %1.</translation>
    </message>
    <message>
        <source>La page web n'a pas pu être enregistrée sous %1.</source>
        <translation>The web page could not be saved as %1.</translation>
    </message>
    <message>
        <source>La page web zoomable n'a pas pu être enregistrée dans %1.</source>
        <translation>The zoomable web page could not be saved in %1.</translation>
    </message>
    <message>
        <source>Le fichier %1 existe déjà.</source>
        <translation>The file %1 already exists.</translation>
    </message>
    <message>
        <source>Erreur inconnue (%1).</source>
        <translation>Unknown error (%1).</translation>
    </message>
</context>
<context>
    <name>FenMethode</name>
    <message>
        <source>Méthode de placement</source>
        <translation>Placement method</translation>
    </message>
    <message>
        <source>Méthode</source>
        <translation>Method</translation>
    </message>
    <message>
        <source>Classique : la méthode d&apos;origine. Ressemblance : la mosaïque la plus proche de l&apos;image de référence, chaque carreau restant une photo.</source>
        <translation>Classic: the original method. Likeness: the mosaic nearest to the reference picture, every tile staying a photo.</translation>
    </message>
    <message>
        <source>Rapprochement des couleurs</source>
        <translation>Colour pull</translation>
    </message>
    <message>
        <source>Part de l&apos;écart de couleur moyenne dont chaque carreau est rapproché de son bloc.</source>
        <translation>Share of the difference of mean colours by which each tile is pulled toward its block.</translation>
    </message>
    <message>
        <source>Améliorer le placement après le premier choix</source>
        <translation>Improve the placement after the first choice</translation>
    </message>
    <message>
        <source>Utilisations maximales par photo</source>
        <translation>Maximum uses per photo</translation>
    </message>
    <message>
        <source>Utiliser chaque photo au moins une fois</source>
        <translation>Use every photo at least once</translation>
    </message>
    <message>
        <source>Classique</source>
        <translation>Classic</translation>
    </message>
    <message>
        <source>Ressemblance</source>
        <translation>Likeness</translation>
    </message>
    <message>
        <source>sans limite</source>
        <translation>no limit</translation>
    </message>
    <message>
        <source>%1 %</source>
        <translation>%1%</translation>
    </message>
</context>
<context>
    <name>FenImpression</name>
    <message>
        <source>%1 x %2 %3</source>
        <translation>%1 x %2 %3</translation>
    </message>
    <message>
        <source>po</source>
        <translation>in</translation>
    </message>
    <message>
        <source>Impression et fichier</source>
        <translation>Print and file</translation>
    </message>
    <message>
        <source>Dimensionner pour l'impression</source>
        <translation>Size for print</translation>
    </message>
    <message>
        <source>Format du papier</source>
        <translation>Paper size</translation>
    </message>
    <message>
        <source>Largeur</source>
        <translation>Width</translation>
    </message>
    <message>
        <source>0 : la largeur suit la hauteur et les proportions de l'image de référence.</source>
        <translation>0: the width follows the height and the reference picture's proportions.</translation>
    </message>
    <message>
        <source>Hauteur</source>
        <translation>Height</translation>
    </message>
    <message>
        <source>0 : la hauteur suit la largeur et les proportions de l'image de référence.</source>
        <translation>0: the height follows the width and the reference picture's proportions.</translation>
    </message>
    <message>
        <source>Unité</source>
        <translation>Unit</translation>
    </message>
    <message>
        <source>Résolution (dpi)</source>
        <translation>Resolution (dpi)</translation>
    </message>
    <message>
        <source>150 à 200 dpi pour une grande affiche vue de loin, 250 à 300 pour une image regardée de près.</source>
        <translation>150 to 200 dpi for a large poster seen from afar, 250 to 300 for a picture looked at closely.</translation>
    </message>
    <message>
        <source>Carreaux imprimés</source>
        <translation>Printed tiles</translation>
    </message>
    <message>
        <source>Hauteur d'un carreau sur le papier. Au-dessous de 1 cm, les photos se reconnaissent mal.</source>
        <translation>The height of one tile on paper. Under 1 cm the photos are hard to recognise.</translation>
    </message>
    <message>
        <source> cm</source>
        <translation> cm</translation>
    </message>
    <message>
        <source>Fichier de la mosaïque</source>
        <translation>Mosaic file</translation>
    </message>
    <message>
        <source>Format</source>
        <translation>Format</translation>
    </message>
    <message>
        <source>Qualité JPEG</source>
        <translation>JPEG quality</translation>
    </message>
    <message>
        <source>Compression TIFF</source>
        <translation>TIFF compression</translation>
    </message>
    <message>
        <source>Personnalisé</source>
        <translation>Custom</translation>
    </message>
    <message>
        <source>%1 (%2)</source>
        <translation>%1 (%2)</translation>
    </message>
    <message>
        <source>cm</source>
        <translation>cm</translation>
    </message>
    <message>
        <source>pouces</source>
        <translation>inches</translation>
    </message>
    <message>
        <source>libre</source>
        <translation>free</translation>
    </message>
    <message>
        <source>JPEG (avec pertes)</source>
        <translation>JPEG (lossy)</translation>
    </message>
    <message>
        <source>PNG (sans pertes)</source>
        <translation>PNG (lossless)</translation>
    </message>
    <message>
        <source>TIFF (sans pertes, pour les laboratoires)</source>
        <translation>TIFF (lossless, for print labs)</translation>
    </message>
    <message>
        <source>Deflate</source>
        <translation>Deflate</translation>
    </message>
    <message>
        <source>LZW</source>
        <translation>LZW</translation>
    </message>
</context>
</TS>
