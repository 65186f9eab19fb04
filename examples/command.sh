rowdecode decode --mode rgb --size 640x480 red.raw green.raw blue.raw -o photo.png
rowdecode decode scan.tif -o scan.png
rowdecode decode scan.tif --quality 95 -o scan.jpg
