rowdecode decode --mode rgb --size 640x480 red.raw green.raw blue.raw -o photo.png
rowdecode decode scan.tif -o scan.png
rowdecode decode scan.tif --quality 95 -o scan.jpg
rowdecode decode scan.tif album.tif -o pngs/
rowdecode decode --page all album.tif --format jpeg -o pages/
rowdecode info album.tif
rowdecode info --json scan.tif
